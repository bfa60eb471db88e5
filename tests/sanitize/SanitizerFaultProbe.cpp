// A program with a deliberate fault the address or leak check catches, named
// by its argument, for the check that a program's report is seen.
#include <array>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    const std::string_view fault = argc > 1 ? argv[1] : "";
    if (fault == "heap-overflow") {
        const std::vector<int> values(size_t(argc), 1);
        return values.data()[argc];
    }
    if (fault == "leak") {
        auto* lost = std::make_unique<std::array<int, 16>>().release();
        std::printf("%p\n", static_cast<void*>(lost));
        return 0;
    }
    std::fprintf(stderr, "usage: %s heap-overflow|leak\n", argv[0]);
    return 2;
}
