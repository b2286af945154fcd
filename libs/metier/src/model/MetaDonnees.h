#pragma once

#include <QDateTime>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

class QDataStream;

// Descriptive data of a letter's document. Texts are kept within their
// limits at all times; an over-long text is cut silently, never refused.
class MetaDonnees
{
public:
    static constexpr int LIMITE_TEXTE = 60;
    static constexpr int LIMITE_DESCRIPTION = 240;

    MetaDonnees();
    MetaDonnees(const QString& auteur, const QString& version, const QDateTime& dateCreation,
                const QDateTime& dateModification, const QString& titre, const QString& sujet,
                const QString& langue, const QString& description);
    MetaDonnees(const MetaDonnees& autre);
    virtual ~MetaDonnees();

    MetaDonnees& operator=(const MetaDonnees&) = delete;

    void copier(const MetaDonnees& autre);
    void setTitre(const QString& titre);
    void appliquerLimites();

    const QString& getAuteur() const { return auteur; }
    const QString& getVersion() const { return version; }
    const QString& getTitre() const { return titre; }
    const QString& getSujet() const { return sujet; }
    const QString& getLangue() const { return langue; }
    const QString& getDescription() const { return description; }
    const QDateTime& getDateCreation() const { return dateCreation; }
    const QDateTime& getDateModification() const { return dateModification; }

    QString toString() const;
    QDomElement toXml(QDomDocument* document, const QString& nomElement) const;

    friend QDataStream& operator<<(QDataStream& flux, const MetaDonnees& meta);
    friend QDataStream& operator>>(QDataStream& flux, MetaDonnees& meta);

private:
    QString auteur;
    QString version;
    QString titre;
    QString sujet;
    QString langue;
    QString description;
    QDateTime dateCreation;
    QDateTime dateModification;
};

// Every way of setting a text applies the limits, so the writer never has to
// cut anything and can take the object as const.
QDataStream& operator<<(QDataStream& flux, const MetaDonnees& meta);
QDataStream& operator>>(QDataStream& flux, MetaDonnees& meta);
