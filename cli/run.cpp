// The program runner: the run of one command line with its exit code and its failure said in
// words (and in JSON with --json).
#include <algorithm>
#include <iostream>

#include "platform.hpp"
#include "session.hpp"

namespace cli {

const char* FailureKindOf(int code) {
  switch (code) {
    case kUsage:
      return "usage";
    case kNoAnswer:
      return "no-answer";
    case kPort:
      return "port";
    case kRefused:
      return "refused";
    case kInterrupted:
      return "interrupted";
    case kStationsFailed:
      return "stations-failed";
  }
  return "failed";
}

int Run(const std::vector<std::string>& args, const Environment& env) {
  std::ostream& err = *env.err;
  // With --json a failure is a JSON object on standard output too, so scripts never parse prose.
  const bool json = std::find(args.begin(), args.end(), "--json") != args.end();
  const auto fail = [&](int code, const std::string& text, std::string_view network = {}) {
    err << "radioset-cli: " << text << "\n" << std::flush;
    if (json) {
      Json what =
          Json::MakeObject({{"kind", FailureKindOf(code)}, {"message", text}, {"exit", code}});
      if (!network.empty()) what.Set("network", std::string(network));
      *env.out << Json::MakeObject({{"error", what}}).Dump() << "\n" << std::flush;
    }
    return code;
  };
  std::string command, port;
  try {
    Options options = Parse(args);
    command = options.command;
    port = options.port;
    Session session(env, std::move(options));
    return session.Dispatch();
  } catch (const UsageError& e) {
    const std::string text = e.what();
    // One pointer is enough: a message that names its own help keeps it alone.
    return fail(kUsage, text.find("(see ") == std::string::npos
                            ? text + " (see radioset-cli --help)"
                            : text);
  } catch (const Refused& e) {
    return fail(kRefused, e.what());
  } catch (const radio::Cancelled&) {
    return fail(kInterrupted, "interrupted");
  } catch (...) {
    const RadioFailure f = CurrentRadioFailure();
    return fail(f.code, f.message, f.network);
  }
}

}  // namespace cli
