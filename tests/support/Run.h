#pragma once
// Runs a program with arguments (no shell) and collects what it printed.

#include <string>
#include <vector>

struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

RunResult runProgram(const std::vector<std::string>& argv, const std::string& workingDir = {});
