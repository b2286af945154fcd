#pragma once

#include "model/IdentiteLettre.h"

#include <QSet>
#include <QString>

// The identities the letters of a shared preparations folder carry, each
// file read as a session reads it (its envelope, then what follows it:
// Enveloppe's and AnnexeMagasin's own readers), without a session: nothing
// listed, held, marked or set aside, the user's list left as it is. A file
// that does not read whole, or holds no identity (an earlier release's),
// gives none. For a text or an input treated again, whose letter may lie
// there already: the list shows that folder only once synchronised.
//
// Any thread; no file is opened in a way that could wait.
QSet<IdentiteLettre> identitesPartagees(const QString& dossier);
