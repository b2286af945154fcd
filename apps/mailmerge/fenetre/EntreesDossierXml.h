#pragma once

#include "model/IdentiteLettre.h"
#include "outils/DossierEtabli.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The automation inputs of the XML folder ("Créer préparations") whose letter
// is being made or made and whose removal from their folder is not done yet.
// The folder is the queue of those inputs, and an input leaves it only by its
// removal, which the disk may refuse (the file immutable, the folder
// read-only) or a stop may cut: read again, the input is the same letter.
// Each input read gets a mark, noted in a small file of the user's settings
// folder, synced with its folder, before its letter is made; the letter's
// identity is derived from the mark (IdentiteLettre::deRang), so that the
// input read again (the button pressed twice, the next session) makes
// nothing the shared folder, the list or the record of the deposits already
// knows. An input is known by where it lies and by its bytes: the same bytes
// put there again once the first were removed are a new letter, and so are
// other bytes at the same place. The mark goes once the input's removal is
// on the disk, or once a whole reading of its folder no longer finds it.
//
// The interface thread's alone.
class EntreesDossierXml
{
public:
    // The file's name in the folder.
    static const QString NOM;

    // `dossier`: the user's settings folder, as the program established it
    // (ConfigurationQuorvane::dossierEtabli); the marks an earlier session
    // left there are read now.
    explicit EntreesDossierXml(const DossierEtabli& dossier);
    explicit EntreesDossierXml(const QString& dossier);

    struct Marque
    {
        IdentiteLettre marque;
        // Given at an earlier reading of the same input: its letter may
        // have been made.
        bool connue = false;
    };

    // The mark of the input at `chemin` as its bytes are now: the one an
    // earlier reading gave the same bytes at the same place, else a new one,
    // on the disk before this returns. None when the input cannot be read or
    // the mark cannot be kept (its letter must not be made), with why in the
    // words of the box that lists such inputs ("ils n'ont pas pu être lus
    // (…)", "Zomek n'a pas pu noter qu'il les traite : " and what refused,
    // naming the file or folder).
    std::optional<Marque> marquer(const QString& chemin, QString* raison);
    // The input under `marque` has left its folder: its mark goes. False
    // (traced) when the file could not be rewritten; the mark then stays on
    // the disk until a whole reading of the folder no longer finds its input.
    bool oublier(const IdentiteLettre& marque);
    // After a whole reading of `racine` and its sub-folders: the marks of the
    // inputs there it did not find (removed, or changed, by the user) go.
    void oublierAbsentes(const QString& racine, const QSet<IdentiteLettre>& trouvees);

    QString chemin() const { return m_chemin; }

private:
    struct Entree
    {
        IdentiteLettre marque;
        QByteArray condensat;
        QString chemin;
    };

    void lire();
    // The list written whole (or the file removed once empty), durably.
    bool ecrire(QString* raison);
    static QString cle(const QString& chemin);

    DossierEtabli m_dossier;
    QString m_chemin;
    QList<Entree> m_entrees;
    // A file there that could not be read is the user's: never written over.
    bool m_illisible = false;
};
