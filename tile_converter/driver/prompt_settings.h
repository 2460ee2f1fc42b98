// The dialogue that asks for every setting when the converter starts without arguments.
#pragma once

#include <cstdio>
#include <optional>

#include "conversion_settings.h"

namespace tilvex {

// Asks the seven questions on `screen`, reading the answers from `answers` as white-space
// separated items, and checks each answer at once. Gives the settings with both files
// open, or none after writing the first failure's message.
std::optional<ConversionSettings> promptSettings(std::FILE* answers, std::FILE* screen);

}  // namespace tilvex
