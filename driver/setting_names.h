#ifndef QUORVALE_DRIVER_SETTING_NAMES_H_
#define QUORVALE_DRIVER_SETTING_NAMES_H_

#include <string>
#include <vector>

#include "util/status.h"

// Checks the names of the environment's variables (each "NAME=value", as
// environ holds them): every QUORVALE_ variable must be a setting that one
// of the project's programs reads, so that a misspelt one is not ignored in
// silence. Gives InvalidArgument naming the first unknown one and the known
// setting closest to it.
Status checkSettingNames(const std::vector<std::string>& variables);

// Every setting that a program of the project reads, quorvale-site's
// included.
const std::vector<std::string>& knownSettings();

#endif  // QUORVALE_DRIVER_SETTING_NAMES_H_
