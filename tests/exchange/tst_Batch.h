#pragma once

// The mass sending's test case: the batch file, its queries, and whole runs
// against the sandbox operator on loopback (real TLS, real frames, real
// signatures), with the batches and recipients its tests share.
#include "BureauPosteTest.h"
#include "CaptureException.h"
#include "ChargeOperateur.h"
#include "JournalOperateur.h"
#include "OperateurConnecte.h"
#include "TrameJournalisee.h"

#include "exchange/Batch.h"
#include "exchange/Echange.h"
#include "exchange/JournalDepots.h"
#include "exchange/ModelListeOperation.h"
#include "exchange/RegistreDepots.h"
#include "exchange/Session.h"
#include "model/Destinataire.h"
#include "model/Document.h"
#include "model/Enveloppe.h"
#include "model/Fichier.h"
#include "model/InfosCourrierHybride.h"
#include "model/MetaDonnees.h"
#include "model/Preuve.h"
#include "model/Profil.h"
#include "outils/ClesConfiguration.h"
#include "outils/ConfigurationQuorvane.h"
#include "outils/ExceptionsQuorvane.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(ReponseProgrammee)

// The deposits the operator received: recipient's name and the letter's bytes.
inline QList<QPair<QString, QByteArray>> depotsRecus(const QList<TrameJournalisee>& journal)
{
    QList<QPair<QString, QByteArray>> depots;
    for (const TrameJournalisee& trame : journal) {
        if (trame.type != 105)
            continue;
        QBuffer charge;
        charge.setData(trame.charge);
        charge.open(QIODevice::ReadOnly);
        QDataStream flux(&charge);
        Enveloppe enveloppe;
        flux >> enveloppe;
        depots << qMakePair(enveloppe.getDestinataireEnrichi()->getNom(),
                            enveloppe.getDocument()->getCourrier()->lireContenu());
    }
    return depots;
}

class tst_Batch : public QObject, public OperateurConnecte
{
    Q_OBJECT

private:
    std::unique_ptr<Session> m_session;
    const QByteArray m_contenu = QByteArray("%PDF-1.4 lettre ").repeated(500);

    QString fichierBatch() const { return m_dossier->fichier("sauvegarde/batch.dat"); }

    QList<Destinataire*>* destinataires(int n)
    {
        auto* liste = new QList<Destinataire*>;
        for (int i = 0; i < n; ++i) {
            auto* d = new Destinataire;
            d->setNom(QStringLiteral("Contact%1").arg(i + 1));
            d->setAdresseL1(QStringLiteral("%1 rue du Port").arg(i + 1));
            d->setCp("44000");
            d->setCommune("Nantes");
            liste->append(d);
        }
        return liste;
    }

    // A batch of n recipients whose letter holds `lettre` and one attachment.
    std::unique_ptr<Batch> nouveauBatch(int n, const QByteArray& lettre = QByteArray())
    {
        const QByteArray contenu = lettre.isNull() ? m_contenu : lettre;
        m_dossier->ecrireFichier("source/lettre.pdf", contenu);
        m_dossier->ecrireFichier("source/annexe.pdf", "annexe " + contenu);
        auto batch = std::make_unique<Batch>(m_session.get());
        MetaDonnees meta;
        meta.setTitre("Envoi massif");
        batch->init(m_session.get(), Enveloppe::SIMPLE, Enveloppe::LETTRE, destinataires(n), m_dossier->fichier("source/lettre.pdf"),
                    {m_dossier->fichier("source/annexe.pdf")}, meta, 0, InfosCourrierHybride(), 2, QDateTime(), 10);
        return batch;
    }

    QByteArray entete() const
    {
        QFile fichier(fichierBatch());
        if (!fichier.open(QIODevice::ReadOnly))
            return {};
        return fichier.read(8).toHex(' ');
    }

    static QByteArray lettre(const Batch& batch)
    {
        return batch.getEnveloppe()->getDocument()->getCourrier()->lireContenu();
    }

    void setEssais(const QString& valeur)
    {
        ConfigurationQuorvane::setParametre(ClesConfiguration::TRANSFERT_DEPOT_NBR_ESSAIS, valeur,
                                            CONFIGURATION_SYSTEME);
    }

    // Signs with the maker's material from the settings and starts the thread.
    bool lancer(Batch& batch)
    {
        m_session->setMethodeSignature(SIGNATURE_INVALIDE);
        return batch.lancer(QString(), nullptr);
    }

    static QString nomDuContact(int i) { return QStringLiteral("Contact%1").arg(i); }

    // The recipients' names of the letters the operator holds, in their order.
    QStringList deposes() const
    {
        QStringList noms;
        for (const BureauPosteTest::Lettre& lettre : m_bac.bureau->lettres())
            noms << lettre.nomDestinataire;
        return noms;
    }

    static QString liste(const QList<int>& indices)
    {
        QStringList textes;
        for (const int indice : indices)
            textes << QString::number(indice);
        return textes.join(u',');
    }

private slots:
    // Declared in the order they run. The file, its queries and ordinary
    // runs are in tst_Batch.cpp; the suspension, a batch let go, a lost
    // reply or a closed connection, a stop of the program and a program
    // killed during a run in tst_BatchArret.cpp.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void nouveau();
    void sansListe();
    void creditsNecessaires();
    void chargerSansFichier();
    void departPendantPasse_data();
    void departPendantPasse();
    void initEchoue_data();
    void initEchoue();
    void sauverEtCharger();
    void sauvegardeInterrompueSupprimee();
    void indiceAuxBornes_data();
    void indiceAuxBornes();
    void lettreIntacte();
    void sauverIndice();
    void sauvegardeEchoueeGardeLAncien_data();
    void sauvegardeEchoueeGardeLAncien();
    void suspendreSansEffet();
    void reprendreSansPreuve();
    void nomsDesEtats();
    void envoiComplet();
    void essaisEpuises_data();
    void essaisEpuises();
    void codeFauxEffaceLAuthentification();
    void creditsDuBatch_data();
    void creditsDuBatch();
    void suspendreEtReprendre();
    void lacherPendantLEnvoi_data();
    void lacherPendantLEnvoi();
    void reponsePerdue();
    void reponseEtrangere_data();
    void reponseEtrangere();
    void fermetureApresLaReponse_data();
    void fermetureApresLaReponse();
    void arretPendantLaReponse_data();
    void arretPendantLaReponse();
    void chargeEnCours();
    void issuesInconnuesDansLeFichier_data();
    void issuesInconnuesDansLeFichier();
    void issuesVues();
    void interruptionRelue_data();
    void interruptionRelue();
    void relancerPendantLEnvoi();
    void reprendreTermine();
    void registreEndommage_data();
    void registreEndommage();
    void ligneCommeUneLettreAncienne();
    void coupureDeCourantPendantLEnvoi();
};
