#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds small compound files (512-byte sectors) for the reader's tests: every
// stream sits directly under the root, streams under 4096 bytes in the mini
// stream, and the layout is known so that a test can damage a chosen byte.
// Sector layout: FAT, DIFAT, mini FAT, directory, mini stream, big streams.
class ConstructeurComposite
{
public:
    void ajouterFlux(const QString& nom, const QByteArray& octets);
    // A free directory slot at this place: the entries after it keep their
    // true numbers.
    void ajouterEntreeLibre();
    // Lays each big stream's sectors out backwards, so no two follow each other.
    void setSecteursInverses(bool inverses) { m_inverses = inverses; }

    QByteArray construire();

    // After construire(): where things landed.
    qint32 premierSecteur(const QString& nom) const;
    int numeroEntree(const QString& nom) const;
    qint64 positionEntreeFat(qint32 secteur) const { return 512 + 4 * qint64(secteur); }
    qint64 positionEntreeMiniFat(qint32 miniSecteur) const;
    qint64 positionEntreeRepertoire(int numero) const;
    qint64 positionSecteur(qint32 secteur) const { return 512 * (qint64(secteur) + 1); }
    int nombreSecteursFat() const { return m_secteursFat; }
    int nombreSecteursDifat() const { return m_secteursDifat; }

private:
    struct Entree
    {
        QString nom;
        QByteArray octets;
        bool libre = false;
        qint32 premier = -2;
    };
    QList<Entree> m_entrees;
    bool m_inverses = false;
    int m_secteursFat = 0;
    int m_secteursDifat = 0;
    qint32 m_premierMiniFat = -2;
    qint32 m_premierRepertoire = -2;
};
