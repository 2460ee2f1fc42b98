// HUESAY's only text: the help that answers every misuse, eleven lines.
#pragma once

namespace huesay {

inline constexpr char kHelpText[] =
    "Displays messages, and sets echoing color attribute.\n"
    "\n"
    "  HUESAY [attr]\n"
    "  HUESAY [attr] [message]\n"
    "\n"
    "Type HUESAY without parameters to display the current echo color attribute.\n"
    "Type \"COLOR /?\" to display a list of valid color attributes.\n"
    "\n"
    "The HUESAY command will display help if an attempt is made to execute\n"
    "the HUESAY command with a foreground and background color that are the\n"
    "same.\n";

}  // namespace huesay
