#pragma once

#include <QString>

// Why a write into `dossier` failed, in the user's words and naming the
// folder, as the folder and its disk are once the write is over: "le disque
// du dossier … ne répond plus (erreur d'entrée-sortie) …" (EIO, a failing
// disk), "le dossier … n'accepte pas l'écriture", "le disque du dossier …
// est plein", or, when
// neither shows, "l'écriture dans le dossier … a échoué". For the text of a
// box that tells a failed save or move. The system's answer counts first:
// `erreur`, the errno of the write or removal refused when known, otherwise
// what the folder answers a write now (a file system turned read-only by an
// error refuses with EROFS, while its mount and the folder's rights still
// allow writing).
QString raisonEcritureImpossible(const QString& dossier, int erreur = 0);
// What the user can do about it, as the start of a sentence: "Libérez de
// la place sur ce disque", "Rendez ce dossier accessible en écriture",
// "Vérifiez ou remplacez ce disque", ... (the same reading of the folder).
QString remedeEcritureImpossible(const QString& dossier, int erreur = 0);
