#pragma once

#include <QString>

// Build channel, stored by index in the preference "channel_type" and read
// again at every use.
enum class ChannelType { dev = 0, test = 1, release = 2, cntest = 3, cnrelease = 4, obl = 5 };

// "dev", "test", "release", "cntest", "cnrelease", "obl".
QString channelTypeName(ChannelType type);
// The channel at the stored index; dev when none (or out of range) is stored.
ChannelType currentChannelType();
// cntest and cnrelease.
bool isChinaChannel(ChannelType type);
