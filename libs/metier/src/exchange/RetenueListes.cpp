#include "exchange/RetenueListes.h"

#include "exchange/ModelListeContact.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/Session.h"
#include "outils/CodeErreur.h"
#include "outils/ExceptionsQuorvane.h"

#include <QStringList>

namespace
{
// The refusal's last parameter.
const QString MOTIF = QStringLiteral("liste retenue par un traitement en cours");
} // namespace

RetenueListes::RetenueListes(Session& session)
    : m_session(session)
{
    // The sending thread reads the envelopes a pass writes and moves the
    // total progress the pass moves: no pass over a running sending.
    if (m_session.isRunning())
        throw new ExceptionsQuorvane(CodeErreur::SERVICE_OPERATION_EN_COURS,
                                     QStringList{QStringLiteral("RetenueListes"),
                                                 QStringLiteral("Session::isRunning() == true")});
    ++m_session.getPreparations()->m_retenues;
    ++m_session.getContacts()->m_retenues;
}

RetenueListes::~RetenueListes()
{
    --m_session.getContacts()->m_retenues;
    --m_session.getPreparations()->m_retenues;
}

void RetenueListes::refuser(const QString& lieu)
{
    throw new ExceptionsQuorvane(CodeErreur::SERVICE_OPERATION_EN_COURS, QStringList{lieu, MOTIF});
}

bool RetenueListes::estRefus(const ExceptionsQuorvane& exception)
{
    const QStringList* parametres = exception.getParametres();
    return exception.getCode() == CodeErreur::SERVICE_OPERATION_EN_COURS && parametres && !parametres->isEmpty()
           && parametres->last() == MOTIF;
}
