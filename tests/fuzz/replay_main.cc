// Runs a fuzz target over every file of the given folders, without libFuzzer: the seeds and the
// regressions stay checked in every ordinary build.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Walks each folder one level deep and feeds its regular files to the fuzz target declared here,
// in sorted order; the number of inputs run sets the exit status.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    size_t runs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path folder = argv[i];
        // An argument that is not a folder, or does not exist, is passed over silently.
        if (!std::filesystem::is_directory(folder))
            continue;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(entry.path());
        // Directory order is unspecified, so sorting makes every replay run the inputs in the same
        // order.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            // Printed before the call, so if the target aborts, the last name shown is the input
            // that caused it.
            std::fprintf(stderr, "%s\n", file.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ++runs;
        }
    }
    std::printf("%zu inputs replayed\n", runs);
    // Zero inputs count as failure, so an empty or mistyped folder cannot pass unnoticed.
    return runs > 0 ? 0 : 1;
}
