// The guest pickup: its form, the refusals and the pickup itself.
#include "tst_Reception.h"

// --- Guest pickup --------------------------------------------------------

void TestReception::inviteFormulaire()
{
    connecter(false);
    DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    const Ui::DialogReleveInviteClass ui = dialogue->getUi();
    const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
    QCOMPARE(dialogue->objectName(), QStringLiteral("DialogReleveInviteClass"));
    QCOMPARE(dialogue->windowTitle(), QStringLiteral("Réception du pli"));
    QVERIFY(!(dialogue->windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(ui.labelErreurSaisie->isHidden());
    QVERIFY(ui.labelExpediteur->isHidden());
    QVERIFY(champs.lineEditFonction->isHidden());
    QVERIFY(champs.lineEditEMail->isHidden());
    QVERIFY(champs.radioButtonParticulier->isChecked());
    QVERIFY(!champs.lineEditEntreprise->isEnabled());

    // A number that is not a number: the warning, the field red, nothing sent.
    const int trames = int(m_serveur->journal().size());
    QTest::keyClicks(ui.lineEditNumeroEnveloppe, QStringLiteral("12a"));
    RepondeurModal repondeur;
    ui.boutonRelever->click();
    QCOMPARE(repondeur.boites().size(), 1);
    QCOMPARE(repondeur.boites().first().titre, QStringLiteral("Quorvane"));
    QCOMPARE(repondeur.boites().first().texte, QStringLiteral("Le numéro d'enveloppe est invalide."));
    QCOMPARE(repondeur.boites().first().icone, QMessageBox::Warning);
    QCOMPARE(ui.lineEditNumeroEnveloppe->styleSheet(), QStringLiteral("background-color: #FFC0C0"));
    QCOMPARE(ui.infoID->styleSheet(), QStringLiteral("color: red"));
    QVERIFY(!dialogue->getThread()->isRunning());
    QCOMPARE(int(m_serveur->journal().size()), trames);
}

// The guest dialog opens in front of the main window, its number field
// focused, and "Relever le Courrier" brings it back to the front: it opened
// behind the window and stayed there.
void TestReception::inviteDevant()
{
    connecter(false);
    auto* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    m_fenetre->hide();
    m_fenetre->show();
    QTRY_VERIFY(dialogue->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialogue));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialogue->getUi().lineEditNumeroEnveloppe));

    m_fenetre->activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(m_fenetre));
    m_fenetre->relever();
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(dialogue));
    QVERIFY(dialogue->isVisible());
    dialogue->hide();
}

// The guest dialog at its own size on a 1366 x 768 and an 800 x 600 screen:
// every label and field of the identity whole (its form was 336 px wide, its
// labels cut), the text beside it wrapped, the dialog within the screen.
void TestReception::inviteTailleEcran_data()
{
    QTest::addColumn<QSize>("ecran");
    for (const QSize& ecran : {ControleEcran::GRAND, ControleEcran::PETIT})
        QTest::newRow(qPrintable(ControleEcran::nom(ecran))) << ecran;
}

void TestReception::inviteTailleEcran()
{
    QFETCH(QSize, ecran);
    connecter(false);
    auto* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    dialogue->reinitialiser();
    const Ui::PanelDestinataireClass champs = dialogue->getUi().widgetInfosContainer->getUi();
    champs.radioButtonPro->click();
    const QStringList problemes = ControleEcran::verifier(dialogue, ecran, true);
    const QStringList coupes = ControleEcran::textesCoupes(dialogue);
    const bool entrepriseVisible = champs.lineEditEntreprise->isVisible() && champs.labelEntreprise->isVisible();
    dialogue->hide();
    QVERIFY2(problemes.isEmpty(), qPrintable(problemes.join(QStringLiteral("\n"))));
    QCOMPARE(coupes, QStringList());
    QVERIFY(entrepriseVisible);
}

// Refusals: an unknown number empties and marks the number; an identity
// that differs marks the fields the operator named, the postal code's
// marker coming back cut at 20 characters.
void TestReception::inviteRefus_data()
{
    QTest::addColumn<bool>("numeroConnu");
    QTest::addColumn<QString>("nom");
    QTest::addColumn<QString>("cp");
    QTest::addColumn<QStringList>("marques");
    QTest::newRow("numero inconnu") << false << "Martin" << "75011" << QStringList{"lineEditNumeroEnveloppe"};
    QTest::newRow("nom et code postal") << true << "Durand" << "13001"
                                        << QStringList{"lineEditNom", "lineEditCodePostal"};
}
void TestReception::inviteRefus()
{
    QFETCH(bool, numeroConnu);
    QFETCH(QString, nom);
    QFETCH(QString, cp);
    QFETCH(QStringList, marques);
    const qint64 numero = deposer(10, {{QStringLiteral("invite.pdf"), QByteArray("%PDF-1.4 invite")}}, QString());
    DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    dialogue->reinitialiser();
    const Ui::DialogReleveInviteClass ui = dialogue->getUi();
    const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
    QTest::keyClicks(champs.lineEditNom, nom);
    QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
    QTest::keyClicks(champs.lineEditCodePostal, cp);
    QTest::keyClicks(champs.lineEditCommune, QStringLiteral("Paris"));
    QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numeroConnu ? numero : 999999999999LL));
    ui.boutonRelever->click();
    QVERIFY(!popUp()->isHidden());
    QTRY_VERIFY_WITH_TIMEOUT(!dialogue->getThread()->isRunning(), DELAI_MS);
    QTRY_VERIFY(popUp()->isHidden());
    QCOMPARE(dialogue->getThread()->getResultat(), int(ThreadReleveInvite::REFUSE));

    QStringList rouges;
    for (QLineEdit* champ : dialogue->findChildren<QLineEdit*>())
        if (champ->styleSheet() == QLatin1String("background-color: #FFC0C0"))
            rouges << champ->objectName();
    rouges.sort();
    marques.sort();
    QCOMPARE(rouges, marques);
    for (const QString& marque : std::as_const(marques))
        QVERIFY(dialogue->findChild<QLineEdit*>(marque)->text().isEmpty());
    if (numeroConnu) {
        QVERIFY(!ui.labelErreurSaisie->isHidden());
        QCOMPARE(champs.labelNom->styleSheet(), QStringLiteral("color: red"));
        QCOMPARE(champs.labelCodePostal->styleSheet(), QStringLiteral("color: red"));
        QCOMPARE(champs.lineEditPrenom->text(), QStringLiteral("Eloise"));
        QCOMPARE(champs.labelPrenom->styleSheet(), QString());
        QVERIFY(dialogue->getProfil()->getCp().isEmpty());
    } else {
        QCOMPARE(ui.infoID->styleSheet(), QStringLiteral("color: red"));
    }
    QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    dialogue->hide();
}

// A simple letter is extracted after the pickup; a registered letter with
// acknowledgement goes on to its signing, then to its extraction.
void TestReception::inviteReleve_data()
{
    QTest::addColumn<int>("niveau");
    QTest::newRow("simple") << 10;
    QTest::newRow("recommande avec accuse") << 40;
}
void TestReception::inviteReleve()
{
    QFETCH(int, niveau);
    const qint64 numero = deposer(niveau, {{QStringLiteral("pour-invite.pdf"), QByteArray("%PDF-1.4 invite")}},
                                  QString());
    receptions()->vider();
    session()->effacerAuthentification();
    DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    dialogue->reinitialiser();
    dialogue->show();
    const Ui::DialogReleveInviteClass ui = dialogue->getUi();
    const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
    QTest::keyClicks(champs.lineEditNom, QStringLiteral("Martin"));
    QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
    QTest::keyClicks(champs.lineEditCodePostal, QStringLiteral("75011"));
    QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numero));

    const QString cible = m_dossier->fichier(QStringLiteral("invite-%1").arg(niveau));
    QVERIFY(QDir().mkpath(cible));
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));
    if (niveau == 40) {
        repondeur.appuyer(QStringLiteral("OK"));
        repondeur.saisirEtAppuyer(QStringLiteral("lineEditOTP"), CODE_INVITE, QStringLiteral("OK"));
    }
    repondeur.repondreFichier(cible);
    const qint64 traces = tailleTraces();
    ui.boutonRelever->click();
    QTRY_VERIFY_WITH_TIMEOUT(urls.urls().size() == 1, DELAI_MS);
    QVERIFY(dialogue->isHidden());
    // No PDF reader set: nothing printed, no print traced.
    QVERIFY(!lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces).contains("impression de "));
    const QList<RepondeurModal::Boite> boites = messages(repondeur);
    QCOMPARE(boites.last().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
    if (niveau == 40)
        QCOMPARE(boites.first().objet, QStringLiteral("DialogCertificatClass"));
    else
        QCOMPARE(boites.size(), 1);
    QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    const QString dossier = urls.urls().first().toLocalFile();
    QVERIFY(dossier.startsWith(cible + QLatin1Char('/')));
    QCOMPARE(lire(dossier + QStringLiteral("/pour-invite.pdf")), QByteArray("%PDF-1.4 invite"));
    QTRY_COMPARE(receptions()->rowCount(), 0);
}

// Mended fault: a guest's letter handed out through a connection the
// operator closed right after it (the confirmation of the pickup then goes
// alone on a new one) stayed waiting at the operator; kept in the list (the
// guest did not choose a folder), the same number asked again was refused
// with 5004 ("enveloppe déjà relevée") and never confirmed. It is picked up
// again and confirmed; the letter listed is the one extracted, once.
void TestReception::inviteLettreRemiseDeNouveau()
{
    connecter(false);
    const qint64 numero = deposer(10, {{QStringLiteral("remise-invite.pdf"), QByteArray("%PDF-1.4 remise")}}, QString());
    m_serveur->programmerReponse(CS_RELEVE, ReponseProgrammee::fermeeApresReponse());
    DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    const auto releverInvite = [&](RepondeurModal& repondeur) {
        dialogue->reinitialiser();
        dialogue->show();
        const Ui::DialogReleveInviteClass ui = dialogue->getUi();
        const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
        QTest::keyClicks(champs.lineEditNom, QStringLiteral("Martin"));
        QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
        QTest::keyClicks(champs.lineEditCodePostal, QStringLiteral("75011"));
        QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numero));
        repondeur.ignorer(QStringLiteral("PopUpReleve"));
        ui.boutonRelever->click();
        return QTest::qWaitFor([&] { return dialogue->isHidden() && !dialogue->getThread()->isRunning(); }, DELAI_MS);
    };
    {
        // No folder chosen: the letter stays listed.
        RepondeurModal repondeur;
        QVERIFY(releverInvite(repondeur));
        QTRY_COMPARE(messages(repondeur).size(), 1);
    }
    QCOMPARE(receptions()->rowCount(), 1);
    QVERIFY(receptions()->getOperation(0)->estRelevee());
    QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));

    const QString cible = m_dossier->fichier(QStringLiteral("invite-remise"));
    QVERIFY(QDir().mkpath(cible));
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.repondreFichier(cible);
    QVERIFY(releverInvite(repondeur));
    QTRY_COMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_RELEVEE));
    QTRY_COMPARE(urls.urls().size(), 1);
    const QList<RepondeurModal::Boite> boites = messages(repondeur);
    QCOMPARE(boites.size(), 1);
    QCOMPARE(boites.first().titre, QStringLiteral("Sélection du répertoire de sauvegarde"));
    const QString dossier = cible + QLatin1Char('/') + QString::number(numero);
    QCOMPARE(urls.urls().first().toLocalFile(), dossier);
    QCOMPARE(QDir(dossier).entryList(QDir::Files), QStringList{QStringLiteral("remise-invite.pdf")});
    QCOMPARE(lire(dossier + QStringLiteral("/remise-invite.pdf")), QByteArray("%PDF-1.4 remise"));
    QTRY_COMPARE(receptions()->rowCount(), 0);
}

// "Arrêter" during a guest pickup while the operator keeps silent (on the
// front-end, the guest login or the letter's locations): the popup shows the
// stop with its button disabled, the wait ends at once, without the client's
// time-out (made longer than the test's own bound here), and no failure box
// follows; the dialog stays for another try, the letter waits at the operator.
// Deliberate: the guest's request is cut like a subscriber's, where it used to
// run to its end (mended fault: after the whole wait it showed "momentanément
// indisponible").
void TestReception::arretPendantReleveInvite_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("frontal") << int(CS_IP_SERVEUR);
    QTest::newRow("authentification") << int(CS_LOGIN_INVITE);
    QTest::newRow("localisations") << int(CS_LOCALISATIONS_INVITE);
}
void TestReception::arretPendantReleveInvite()
{
    QFETCH(int, type);
    connecter(false);
    const qint64 numero = deposer(10, {{QStringLiteral("arret-invite.pdf"), QByteArray("%PDF-1.4 arret")}},
                                  QString());
    EnvironnementTls::reglerDelaisSession(3600);
    const auto delais = qScopeGuard([] { EnvironnementTls::reglerDelaisSession(10); });
    DialogReleveInvite* dialogue = m_fenetre->findChild<DialogReleveInvite*>();
    dialogue->reinitialiser();
    dialogue->show();
    const Ui::DialogReleveInviteClass ui = dialogue->getUi();
    const Ui::PanelDestinataireClass champs = ui.widgetInfosContainer->getUi();
    QTest::keyClicks(champs.lineEditNom, QStringLiteral("Martin"));
    QTest::keyClicks(champs.lineEditPrenom, QStringLiteral("Eloise"));
    QTest::keyClicks(champs.lineEditCodePostal, QStringLiteral("75011"));
    QTest::keyClicks(ui.lineEditNumeroEnveloppe, QString::number(numero));
    const QStringList frontaux = session()->getServeursFrontaux();
    const qint64 traces = tailleTraces();

    const std::shared_ptr<Retenue> retenue = retenir(qint32(type));
    const auto liberer = qScopeGuard([this, retenue] { static_cast<void>(relacher(retenue)); });
    EnregistreurUrl urls;
    RepondeurModal repondeur;
    repondeur.ignorer(QStringLiteral("PopUpReleve"));
    ui.boutonRelever->click();
    QVERIFY(QTest::qWaitFor([&retenue] { return retenue->tenue.load(); }, DELAI_MS));
    QVERIFY(!popUp()->isHidden());
    QCOMPARE(popUp()->getTexte(), ATTENTE);
    popUp()->getBoutonArreter()->click();
    QCOMPARE(popUp()->getTexte(), ARRET);
    QVERIFY(!popUp()->getBoutonArreter()->isEnabled());

    // The run ends while the operator still holds its reply.
    QVERIFY(QTest::qWaitFor([dialogue] { return !dialogue->getThread()->isRunning(); }, DELAI_MS));
    QVERIFY(!retenue->sortie);
    QTRY_VERIFY(popUp()->isHidden());
    QCOMPARE(dialogue->getThread()->getResultat(), int(ThreadReleveInvite::ARRETE));
    QVERIFY(messages(repondeur).isEmpty());
    QVERIFY(dialogue->isVisible());
    QVERIFY(urls.urls().isEmpty());
    QCOMPARE(m_bac.bureau->lettre(numero)->etat, int(BureauPosteTest::ETAT_A_RELEVER));
    // A stop is no outage: no front-end is set aside.
    QCOMPARE(session()->getServeursFrontaux(), frontaux);
    QVERIFY(!lire(m_dossier->fichier(QStringLiteral("traces.log"))).mid(traces).contains("mise en reserve"));
    dialogue->hide();
}
