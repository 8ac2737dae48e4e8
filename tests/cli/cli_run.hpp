#pragma once
// A run of the command line in-process: the arguments, a backend for every port (the in-memory
// line, a network line), and what it printed.
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli.hpp"
#include "serial/backend.hpp"

struct CliRun {
  int code = -1;
  std::string out;
  std::string err;
};

// input: what the operator types (the labels a scanner sends).
inline CliRun RunCli(std::vector<std::string> args, std::shared_ptr<serial::Backend> backend,
                     const std::string& input = "") {
  std::ostringstream out, err;
  std::istringstream in(input);
  cli::Environment env;
  env.out = &out;
  env.err = &err;
  env.in = &in;
  env.hostName = "bench-host";
  env.listPorts = [] { return std::vector<serial::PortEntry>{{9, "COM9", "/dev/memory"}}; };
  env.backendFor = [backend](const std::string&) { return backend; };
  CliRun run;
  run.code = cli::Run(args, env);
  run.out = out.str();
  run.err = err.str();
  return run;
}

inline std::vector<std::string> With(std::initializer_list<std::string> args) {
  std::vector<std::string> all = {"-p", "COM9", "--json"};
  all.insert(all.end(), args);
  return all;
}
