// tessarin-convert: the process is prepared, then the program runs as a function of its
// arguments (cli/command.h).
#include <string>
#include <vector>

#include "command.h"
#include "start.h"

int main(int argc, char** argv) {
    const tessarin::StandardDescriptors closed = tessarin::cli::StartProcess();
    return tessarin::cli::Run(std::vector<std::string>(argv + 1, argv + argc), closed);
}
