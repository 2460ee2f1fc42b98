// The dialogue that asks for every setting when the converter starts without arguments.
#pragma once

#include <cstdio>

#include "conversion_settings.h"

namespace tilvex {

// Asks the seven questions on `screen`, reading the answers from `answers` as white-space
// separated items, and checks each answer at once. Gives true with both files open in
// `settings`, or false after writing the first failure's message (no stream left open).
bool promptSettings(ConversionSettings& settings, std::FILE* answers, std::FILE* screen);

}  // namespace tilvex
