#pragma once

#include <QString>

// A contact file named by a web address, fetched into a local copy that the
// contact readers then read like any file.
//
// Only "http" and "https" addresses are remote; every other text (a bare
// "contacts.csv" included) is a local path and never touches the network.
// The copies live in a folder of their own under the save folder, one per
// entry and address ("<entry>-<last part of the address's path>"), so that no
// address can name the contacts store or any other file of the subscriber.
// A copy is written beside its final name and takes its place only once the
// transfer ended with an HTTP status 2xx: a failed transfer leaves the
// previous copy as it was.
class TelechargementContacts
{
public:
    TelechargementContacts() = delete;

    // The folder of the copies under the save folder.
    static const QString DOSSIER_COPIES;

    static bool estDistant(const QString& texte);

    // The file name of an entry's copy: the last part of the address's path,
    // percent-decoded and without the characters a file name may not hold,
    // behind the entry's name ("carnet" for the address book's own import).
    static QString nomCopie(const QString& sousGroupe, const QString& adresse);
    // <dossierSauvegarde>/<DOSSIER_COPIES>/<nomCopie>
    static QString cheminCopie(const QString& dossierSauvegarde, const QString& sousGroupe, const QString& adresse);

    // Fetches the address into `destination` (its folder is created), waiting
    // on the calling thread: the screens call it on a worker behind their
    // stoppable box, whose stop cuts the transfer. The transfer ends when no
    // byte came for "Reseau/Timeout" seconds, or after five times that in all.
    // Throws ExceptionsQuorvane*: 1202 for a time-out, 1200 for any other
    // failed transfer or an HTTP status outside 200-299, 303 when the copy
    // cannot be written or put in place.
    static void telecharger(const QString& adresse, const QString& destination);

    // The address as traces and error reports may show it: no user name,
    // password, query or fragment.
    static QString adresseAffichable(const QString& adresse);
};
