// Runs a fuzz harness over every file of its corpus folders, as an ordinary
// test: a crash, a sanitizer report or an abort fails it.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Declared weak so a harness without an initializer still links. The symbol is then null, and main
// tests that before calling it.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    // Each argument is either a folder, walked recursively for regular files, or a single file.
    // Anything else ends the run with status 2 before any input is replayed.
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path root(argv[i]);
        if (std::filesystem::is_directory(root)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
                if (entry.is_regular_file())
                    inputs.push_back(entry.path());
        } else if (std::filesystem::is_regular_file(root)) {
            inputs.push_back(root);
        } else {
            std::fprintf(stderr, "no such corpus: %s\n", argv[i]);
            return 2;
        }
    }
    // A run that finds no inputs also exits with 2, so replaying nothing is not reported as a
    // success.
    if (inputs.empty()) {
        std::fprintf(stderr, "empty corpus\n");
        return 2;
    }
    // Sorting makes the inputs replay in the same order on every run, whatever order the folders
    // list them in.
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        // Reads the whole file as bytes. An empty file gives a size of 0.
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                      std::istreambuf_iterator<char>()};
        // The harness's return value is ignored, so a failure shows only as a crash, a sanitizer
        // report or an abort.
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
