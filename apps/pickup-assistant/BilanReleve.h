#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a pickup's end tells the user: how many letters were written into the
// chosen folder, and each letter that was not, by its number (the name of its
// folder there) and why. Texts only; the assistant's closing box shows them.
class BilanReleve
{
public:
    explicit BilanReleve(const QString& dossier) : m_dossier(dossier) {}

    void ajouterEnregistre() { ++m_enregistres; }
    // `relevee`: the letter came but could not be written into the folder;
    // otherwise its pickup failed and the operator still holds it. Both come
    // again at the next pickup.
    void ajouterNonEnregistre(qint64 numero, bool relevee);

    int enregistres() const { return m_enregistres; }
    int nonEnregistres() const { return int(m_nonEnregistres.size()); }
    bool estVide() const { return m_enregistres == 0 && m_nonEnregistres.isEmpty(); }

    // "Les 3 courriers relevés ont été enregistrés dans le dossier :", "42
    // courriers sur 50 ont été enregistrés dans le dossier :", ..., then the
    // folder on a line of its own.
    QString texteEnregistres() const;
    // Empty when every letter was written.
    QString texteNonEnregistres() const;
    // One line per letter not written, by number.
    QStringList lignesNonEnregistres() const;

private:
    struct Lettre
    {
        qint64 numero;
        bool relevee;
    };
    QString m_dossier;
    int m_enregistres = 0;
    QList<Lettre> m_nonEnregistres;
};
