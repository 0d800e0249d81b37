#pragma once

#include "engine/TFont.h"

namespace mailsheet::test {

// The report's face with the installed stand-in after it.
inline TFont songti(double pointSize = 9.0, bool bold = false)
{
    return TFont{{QStringLiteral("宋体"), QStringLiteral("AR PL UMing CN")}, pointSize, bold};
}

} // namespace mailsheet::test
