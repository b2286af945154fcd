#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// The office that the test notarial service serves: fixed data, so that tests
// and the sandbox can name it.
//
// - 120 folders, "SD001" to "SD120" in that order, except the twelfth, whose
//   identifier "SD 012/b" holds a blank and a slash (so do its documents' and
//   its client's identifiers): they only reach it percent-encoded.
// - Most folders hold the three documents "Acte de vente 12.05.2023",
//   "Projet/acte.docx" and "Acte n°3.v2" and have the client CP-MARTIN and the
//   partner PA-NOTAIRE. SD010 holds 60 documents, SD011 none.
// - SD020 has the telephone cases as clients: CP-DOMPORT (Domicile, then
//   Portable), CM-PRO (a legal entity with a Professionnel number only),
//   CP-2FAX (two Fax numbers), CP-SANSEXT (no number extension in its
//   address); SD021 has a party of the unknown type "clientphysique".
// - The search "Hélène Dupré" finds SD001 directly, SD001 and SD002 through
//   the client CL-DUPRE, and SD003 through the partner PA-DUPRE.
// - A document's data is a one-page PDF that shows its identifier.
class JeuDonneesGenAPI
{
public:
    struct SousDossier
    {
        QString id;
        QString intitule;
        QString dateCreation;
        QStringList documents;                      // titles
        QList<QPair<QString, QString>> comparants;  // identifier, "typeComparant"
        QStringList partenaires;
    };

    static const QString DOSSIER_60_DOCUMENTS;
    static const QString DOSSIER_SANS_DOCUMENT;
    static const QString DOSSIER_IDENTIFIANT_SPECIAL;
    static const QString DOSSIER_TELEPHONES;
    static const QString DOSSIER_TYPE_INCONNU;

    JeuDonneesGenAPI();

    const QList<SousDossier>& sousDossiers() const { return m_sousDossiers; }
    const SousDossier* sousDossier(const QString& id) const;
    // A document's identifier is its folder's, "-D" and its rank from 1.
    QString idDocument(const SousDossier& sousDossier, int rang) const;
    bool existeDocument(const QString& id) const;
    static QByteArray contenuDocument(const QString& id);

    // The detail of a party; empty when there is none of that kind.
    QJsonObject clientPhysique(const QString& id) const { return m_clientsPhysiques.value(id); }
    QJsonObject clientMoral(const QString& id) const { return m_clientsMoraux.value(id); }
    QJsonObject partenaire(const QString& id) const { return m_partenaires.value(id); }

    // What a search finds: any word of the text, without accents or case,
    // inside a folder's title or a party's names.
    QStringList rechercherSousDossiers(const QString& texte) const;
    QStringList rechercherClients(const QString& texte) const;
    QStringList rechercherPartenaires(const QString& texte) const;
    QStringList sousDossiersDuClient(const QString& id) const { return m_dossiersClients.value(id); }
    QStringList sousDossiersDuPartenaire(const QString& id) const { return m_dossiersPartenaires.value(id); }

private:
    QList<SousDossier> m_sousDossiers;
    QMap<QString, QJsonObject> m_clientsPhysiques;
    QMap<QString, QJsonObject> m_clientsMoraux;
    QMap<QString, QJsonObject> m_partenaires;
    QMap<QString, QStringList> m_dossiersClients;
    QMap<QString, QStringList> m_dossiersPartenaires;
};
