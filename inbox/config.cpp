/*
 * Turns a settings file into extra command-line arguments, so that one option parser handles both
 * sources. ConfigFileOf finds the file's name before the real parsing starts, ReadSettings splits
 * its lines into keys and values with their line numbers, and WithSettings puts them between the
 * command and its own arguments. The functions share no state; a fault in the file surfaces as
 * std::runtime_error.
 */
#include "inbox/config.h"

#include <fstream>
#include <stdexcept>

namespace kdw::inbox {

namespace {

std::string Trimmed(const std::string& text) {
  // A carriage return counts as a blank, so a file with CRLF line ends reads the same.
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

std::vector<Setting> ReadSettings(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::runtime_error(file.string() + ": the settings file cannot be read");
  std::vector<Setting> settings;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    line = Trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits, so "db = x?a=b" gives the key db and the value x?a=b.
    const std::size_t equals = line.find('=');
    const std::string where = file.string() + ":" + std::to_string(number) + ": ";
    if (equals == std::string::npos) throw std::runtime_error(where + "not a setting \"key = value\"");
    Setting setting{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), number};
    if (setting.key.empty() || setting.key.find_first_of(" \t") != std::string::npos)
      throw std::runtime_error(where + "not a setting \"key = value\"");
    // The quotes go after the trimming, so blanks inside them stay. The size test keeps a lone
    // quote from passing for a pair.
    if (setting.value.size() >= 2 && setting.value.front() == '"' && setting.value.back() == '"')
      setting.value = setting.value.substr(1, setting.value.size() - 2);
    settings.push_back(std::move(setting));
  }
  // A read error ends the getline loop just as the end of the file does; without this test, half
  // the settings would pass for all of them.
  if (in.bad()) throw std::runtime_error(file.string() + ": the settings file cannot be read");
  return settings;
}

std::string ConfigFileOf(int argc, char** argv) {
  std::string file;
  for (int i = 2; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--config" && i + 1 < argc) file = argv[i + 1];
    if (argument.rfind("--config=", 0) == 0) file = argument.substr(9);
  }
  return file;
}

std::vector<std::string> WithSettings(int argc, char** argv, const std::filesystem::path& file,
                                      const std::vector<Setting>& settings,
                                      const std::function<bool(const std::string&)>& takes,
                                      const std::function<bool(const std::string&)>& anyTakes) {
  std::vector<std::string> arguments(argv, argv + std::min(argc, 2));
  for (const Setting& setting : settings) {
    const std::string where = file.string() + ":" + std::to_string(setting.line) + ": ";
    // Tested ahead of `takes`, which may well know --config: the file is already chosen by now, so
    // a second name would have no effect.
    if (setting.key == "config") throw std::runtime_error(where + "a settings file cannot name another");
    if (!takes(setting.key)) {
      if (anyTakes(setting.key)) continue;
      throw std::runtime_error(where + "kdw-inbox has no setting \"" + setting.key + "\"");
    }
    arguments.push_back("--" + setting.key + "=" + setting.value);
  }
  for (int i = 2; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace kdw::inbox
