#pragma once

#include <QString>

// Why a write into `dossier` failed, in the user's words and naming the
// folder, as the folder and its disk are once the write is over: "le dossier
// … n'accepte pas l'écriture", "le disque du dossier … est plein", or, when
// neither shows, "l'écriture dans le dossier … a échoué". For the text of a
// box that tells a failed save or move.
QString raisonEcritureImpossible(const QString& dossier);
