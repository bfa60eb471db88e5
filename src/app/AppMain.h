#pragma once

// The process entry: start-up, single instance, window, shut-down.
int appMain(int argc, char** argv);
