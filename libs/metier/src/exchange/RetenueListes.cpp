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
