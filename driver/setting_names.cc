#include "driver/setting_names.h"

#include <algorithm>
#include <cctype>

namespace {

// The edits (a byte added, removed or changed) that turn a into b.
size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

const std::vector<std::string>& knownSettings() {
  static const std::vector<std::string> kSettings = {
      "QUORVALE_SITE",
      "QUORVALE_EMAIL",
      "QUORVALE_PASSWORD",
      "QUORVALE_TIMEOUT",
      "QUORVALE_CONNECTIONS",
      "QUORVALE_DELAY_MS",
      "QUORVALE_RETRIES",
      "QUORVALE_ON_FAILURE",
      "QUORVALE_MAX_FRIENDS",
      "QUORVALE_USER_AGENT",
      "QUORVALE_CA_BUNDLE",
      "QUORVALE_ROBOTS",
      "QUORVALE_ROBOTS_AGENT",
      "QUORVALE_CHECKPOINT",
      "QUORVALE_CHECKPOINT_SECONDS",
      "QUORVALE_PROGRESS",
      "QUORVALE_WARC",
      "QUORVALE_WARC_MAX_MB",
      // quorvale-site's own
      "QUORVALE_SITE_PASSWORD",
  };
  return kSettings;
}

Status checkSettingNames(const std::vector<std::string>& variables) {
  static constexpr std::string_view kPrefix = "QUORVALE_";
  const std::vector<std::string>& known = knownSettings();
  for (const std::string& variable : variables) {
    if (!variable.starts_with(kPrefix)) continue;
    const std::string name = variable.substr(0, variable.find('='));
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    // Case counts as no difference in finding the closest: QUORVALE_site
    // is QUORVALE_SITE misspelt.
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto closest = std::min_element(known.begin(), known.end(), [&](const std::string& a, const std::string& b) {
      return editDistance(upper, a) < editDistance(upper, b);
    });
    return Status::InvalidArgument(name + ": no program of quorvale reads this setting; the closest one is " +
                                   *closest + " (see quorvale --help)");
  }
  return Status::Ok();
}
