#pragma once

#include "boxes/TMemo.h"

namespace mailsheet {

// The launcher form as the statement's fitting handlers see it: its two
// hidden measuring boxes. The launcher form is one (it derives from this); a
// program that only renders statements has just the boxes.
class TMeasuringForm {
public:
    TMemo Memo1{"Memo1", 77};
    TMemo mmo1{"mmo1", 124};
};

// The one launcher form of the process (null until it is created).
extern TMeasuringForm* frmMailsheet;

} // namespace mailsheet
