#include "RejeuCorpusFuzz.h"

#include "CiblesFuzzEchanges.h"

#include <QTest>

#include <memory>

// Replays the committed fuzz corpora of the readers of the operator's bytes and
// of the files read back: every input must be read, or refused with a coded
// exception, without a fault (the sanitizer build checks memory).
class TestCorpusFuzzEchanges : public QObject
{
    Q_OBJECT

    std::unique_ptr<RejeuCorpusFuzz> m_rejeu;

private Q_SLOTS:
    void init() { m_rejeu = std::make_unique<RejeuCorpusFuzz>(); }
    void cleanup() { m_rejeu.reset(); }

    void entreeRelue_data()
    {
        RejeuCorpusFuzz::ajouterColonnes();
        const auto corpus = [](const char* cible, RejeuCorpusFuzz::Cible entree) {
            RejeuCorpusFuzz::ajouterCorpus(QStringLiteral("tools/fuzz-echanges/corpus/") + QLatin1String(cible), {},
                                           entree);
        };
        corpus("enveloppe", fuzzerEnveloppe);
        corpus("batch", fuzzerBatch);
        corpus("trame", fuzzerTrame);
        corpus("reponse_login", fuzzerReponseLogin);
        corpus("reponse_localisations", fuzzerReponseLocalisations);
        corpus("reponse_inscription", fuzzerReponseInscription);
        corpus("reponse_releve_invite", fuzzerReponseReleveInvite);
    }

    void entreeRelue()
    {
        QFETCH(QString, fichier);
        QFETCH(quintptr, cible);
        QCOMPARE(m_rejeu->rejouer(fichier, cible), 0);
        QCOMPARE(m_rejeu->restes(QStringLiteral("fuzz-echanges-*")), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestCorpusFuzzEchanges)
#include "tst_CorpusFuzzEchanges.moc"
