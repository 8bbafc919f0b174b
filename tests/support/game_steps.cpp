#include "game_steps.h"

#include <fstream>
#include <stdexcept>

std::string start_game(const HttpClient& http, const std::vector<std::string>& names, std::int64_t target) {
  FormFields fields;
  for (const auto& name : names) fields.emplace_back("player", name);
  fields.emplace_back("final_score", std::to_string(target));
  const Response started = http.post_form("/game", fields);
  const std::string entry = started.header("Location");
  if (started.status != 302 || !entry.starts_with("/game/"))
    throw std::runtime_error("starting a game failed: " + started.describe());
  return entry;
}

std::int64_t game_id_of(const std::string& entry) { return std::stoll(entry.substr(entry.rfind('/') + 1)); }

std::string player_on_turn(const std::string& html) {
  const std::string before = "Na tahu <strong>";
  const auto at = html.find(before);
  if (at == std::string::npos) return {};
  const auto start = at + before.size();
  return html.substr(start, html.find("</strong>", start) - start);
}

long proc_status_kb(int pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return -1;
}
