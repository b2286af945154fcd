#pragma once

#include "outils/DossierEtabli.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Selector of a settings file, passed as a plain int.
enum TypeConfiguration : int {
    CONFIGURATION_UTILISATEUR = 0,   // user settings
    CONFIGURATION_SYSTEME = 1,       // config/ConfigurationSystemQV.ini
    CONFIGURATION_ABONNE = 2,        // settings of the current subscriber
    CONFIGURATION_MESSAGES = 3,      // config/MessagesUtilisateur.ini (read only)
    CONFIGURATION_ORDONNANCEMENT = 4 // config/ConfigurationOrdonnancementQV.ini (read only)
};

// The one settings store of the programs: five INI files chosen by a selector,
// plus the server-address file named by "Serveurs/Fichier_IP". Values come
// out as text; a missing key reads as an empty string and callers apply their
// own defaults. Every write is flushed at once, and reads of the system and
// scheduling files re-read them first, since the three programs share these
// files without locking.
//
// All operations are static and may be called from any thread: one lock
// serialises every operation on the shared settings objects.
//
// Selector 2 is opened by setAbonne; using it before throws ExceptionsQuorvane
// 405 (SERVICE_LOGIN). Writes to selectors 3 and 4, and any selector outside
// 0-4, are refused with a trace line.
class ConfigurationQuorvane
{
public:
    ConfigurationQuorvane() = delete;

    // Opens the user file ("ConfigurationUtilisateurQV.ini" in the current
    // folder if present, else the per-user store of "Quorvane"), and the system
    // and messages files under `dossier`/config. Any operation run before
    // init calls it with ".".
    static void init(const QString& dossier);
    // Opens the subscriber's per-user store, organisation "Quorvane/<login>".
    // The login becomes one path segment: "/", "\", "%" and control characters
    // are percent-encoded, and "." or ".." is encoded whole, so that no login
    // can place the file outside the organisation's folder.
    static void setAbonne(const QString& login);
    // A setting of that login's subscriber file, and the file's folder, read
    // without making it the file of selector 2: a session kept apart from the
    // logged-in user's (the automation's) reads its own login's settings while
    // the user's stay selected for the rest of the program.
    static QString getParametreAbonne(const QString& login, const QString& cle);
    static QString getCheminAbonne(const QString& login);
    // The same, but none when that file's folder, seen before, is gone (its
    // disk unmounted): the setting is then unknown, neither "" nor a
    // default, and nothing may follow from it (a move of the save folder, a
    // folder chosen). What this program wrote meanwhile, kept for the
    // folder's return, reads as written.
    static std::optional<QString> lireParametreAbonne(const QString& login, const QString& cle);
    // Whether the folder of the selector's file is still the one first seen
    // (or was never seen yet): false once its disk went.
    static bool estDossierAccessible(int type);
    // The folder, of the user's settings or of `login`'s subscriber file,
    // that was seen and is gone since (its disk unmounted): every setting a
    // login reads is then unknown. Empty while both are there or were never
    // seen yet (their first use). So is one that lies beneath a mount point
    // the system's mount table names with nothing mounted on it
    // (TableMontages): a program started while its disk is missing.
    static QString dossierReglagesPerdu(const QString& login);
    // The folder of `login`'s subscriber file when it is not there yet: its
    // first login on this computer, which makes it (the preferences, and by
    // default the letters, go there). Empty when it is there.
    static QString dossierPremiereConnexion(const QString& login);
    // The user's or the system's settings folder as the program established
    // it at its start (not yet taken when it was not there then).
    static DossierEtabli dossierEtabli(int type);
    static void initOrdonnancement(const QString& dossier);

    static QString getParametre(const QString& cle, int type);
    static QString getParametreSousGroupe(const QString& cle, const QString& sousGroupe, int type);
    static void setParametre(const QString& cle, const QVariant& valeur, int type);
    // The same for a setting that something irreversible follows (the save
    // folder it names: the old one is emptied next): the file written, then
    // its bytes and its name in its folder synced, so that a power cut leaves
    // either the old value or the new one on the disk. False when the file
    // could not be written; `synchronise` tells whether it then reached the
    // disk. Other settings are left to the system's write-back: losing their
    // last change to a power cut loses nothing else.
    static bool setParametreDurable(const QString& cle, const QVariant& valeur, int type, bool* synchronise);
    static void setParametreSousGroupe(const QString& cle, const QVariant& valeur, const QString& sousGroupe,
                                       int type);
    static void deleteParametre(const QString& cle, int type);
    // The folder of a settings file is made once, by its first write; gone
    // since (its disk unmounted), it is never made again: the writes and
    // removals meanwhile are kept in memory (the reads see them, traced) and
    // go to the file at its next write once the folder is back. Here: those
    // kept for `type` are on the disk now, or FICHIER_ECRIRE names the file
    // and "le dossier … n'est plus accessible".
    static void exigerEcritures(int type);
    static void deleteParametreSousGroupe(const QString& cle, const QString& sousGroupe, int type);

    // Names of the child groups of `groupe`.
    static QStringList getGroupesParametres(const QString& groupe, int type);
    // Fills `liste` with the values of the keys of `groupe`, read afresh from
    // the file. For the system selector only the seven server-address groups
    // are served, from the server-address file.
    static void getValeursGroupe(const QString& groupe, QStringList& liste, int type);
    // Folder of the selector's file, without a trailing "/".
    static QString getChemin(int type);

    // "Contacts/Fax" with sub-group "2" gives "Contacts/2/Fax"; an empty
    // sub-group leaves the key as is.
    static QString cleSousGroupe(const QString& cle, const QString& sousGroupe);

    // Closes every settings object: the state of a fresh process (used by the
    // test support between tests).
    static void liberer();
};
