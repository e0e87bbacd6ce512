#pragma once
// Starting programs detached from this one, and watching a process end.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

namespace korvaz::update {

// This process's environment with every `name=` entry of `drop` removed and
// `add` ("NAME=value") appended.
std::vector<std::string> environmentWith(const std::vector<std::string>& drop, const std::vector<std::string>& add);

// Starts `program` (argv[0] only) in a session of its own, stdin on
// /dev/null, and does not wait for it. Fails when it cannot be executed.
Result<pid_t> spawnDetached(const std::string& program, const std::vector<std::string>& env);

// Runs `program` with `args`, stdin and stderr on /dev/null, and answers
// what it wrote on stdout (at most maxOutput bytes). Fails when it cannot
// start, exits other than 0, or is still running after `limit` (then it is
// killed).
Result<std::string> runForOutput(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env, std::chrono::milliseconds limit,
                                 std::size_t maxOutput = 4096);

// True once the process is gone (or only a zombie is left).
bool processEnded(pid_t pid);

}  // namespace korvaz::update
