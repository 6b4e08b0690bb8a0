// tools/qvcpu/terms.h - the tool's words for what an explanation proposes: its own flags.
#pragma once

#include <qvcpu/host/reasons.h>

namespace qvcpu::tool {

// In the order of host::Term.
// clang-format off
inline constexpr host::Terms kToolTerms = {{
    "--ex",                                     // kCountPoints
    "--detail",                                 // kKeepModifiers
    "--detail in place of --ex",                // kKeepModifiersNotEx
    "--extended",                               // kExtended
    "--extended without --ex",                  // kExtendedNotEx
    "convert --detail",                         // kDetailInPlaceOfSize
    "--count -1",                               // kSkipCountCheck
    "--kind hvq",                               // kHvqKind
    "--kind hvp or --kind hvq",                 // kHvpOrHvqKind
    "--kind h",                                 // kFamilyCore
    "qvcpu devices",                            // kDeviceList
    "use --comments '#' to skip comment lines", // kSkipComments
    "use a CPU type from 0x1010 to 0x101F",     // kServedCpuType
}};
// clang-format on

} // namespace qvcpu::tool
