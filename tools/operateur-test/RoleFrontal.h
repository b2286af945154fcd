#pragma once

#include "RoleOperateur.h"

#include <QHash>
#include <QMutex>
#include <QSet>

// Front-end role: answers a directory request (109, a QString key) with the
// "host:port" of the wanted service (205) and ends the conversation on 110.
// Since one test server plays every role, every directory key of the protocol
// gets the server's own address unless a test points a key elsewhere or
// withdraws it. A refusal is 206 carrying its code as the first qint32, as the
// operator's error replies do: 10200 for a key the directory does not know,
// 400 for a withdrawn service.
class RoleFrontal : public RoleOperateur
{
public:
    QList<qint32> typesTraites() const override;
    QStringList decoder(qint32 type, const QByteArray& charge) const override;
    ReponseProgrammee traiter(const TrameOperateur& requete, const ContexteConnexion& contexte) override;

    void definirAdresse(const QString& cle, const QString& adresse);
    void retirerService(const QString& cle);

    // Payload helpers shared by the roles and the tests.
    static QByteArray chaine(const QString& texte);
    static QString lireChaine(const QByteArray& charge);

private:
    mutable QMutex m_mutex;
    QHash<QString, QString> m_adresses;
    QSet<QString> m_retires;
};
