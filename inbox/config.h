// The settings file of kdw-inbox (/etc/kdw-inbox/kdw-inbox.conf when it runs
// as a service): the options of `run` and `status` without their leading
// dashes, one "key = value" a line, so that the service's command line stays
// short and the chain's IT edits one file. The command line overrides it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kdw::inbox {

struct Setting {
  std::string key, value;
  int line = 0;
};

// The file's settings in their order. Blank lines and lines that start with
// '#' pass; a value may stand in double quotes. Throws std::runtime_error
// "FILE:LINE: ..." on a line that is no setting, or when the file cannot be
// read.
std::vector<Setting> ReadSettings(const std::filesystem::path& file);

// The value of "--config FILE" or "--config=FILE" among the arguments after
// the command (argv[1]); empty when there is none.
std::string ConfigFileOf(int argc, char** argv);

// The command line with the settings put before the command's own
// arguments, as "--key=value", so that an option given on the command line
// comes later and wins. A key that `takes` refuses is passed over when
// `anyTakes` knows it (a setting of the other command) and is an error
// otherwise (a misspelt key), thrown as std::runtime_error "FILE:LINE: ...".
std::vector<std::string> WithSettings(int argc, char** argv, const std::filesystem::path& file,
                                      const std::vector<Setting>& settings,
                                      const std::function<bool(const std::string&)>& takes,
                                      const std::function<bool(const std::string&)>& anyTakes);

}  // namespace kdw::inbox
