#pragma once

class Operation;

// Whether a letter held of unknown outcome is held only for the user's
// choice between versions: its gate refused it before its own frame left,
// because another version of the letter was deposited, may be with the
// operator, or was corrected or deleted apart in another program. It was
// not sent; another version may have been. A letter whose own frame may
// have reached the operator is not (its doubt is its own).
bool estChoixDeVersion(const Operation& operation);
