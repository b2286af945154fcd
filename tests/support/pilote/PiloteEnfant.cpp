/*
 * Drives a Qt program from inside when QUORVANE_PILOTE_JOURNAL or QUORVANE_PILOTE_SCRIPT is set. A
 * startup function creates one PiloteEnfant once the QApplication exists. The constructor reads
 * the script's tab-separated lines into a queue of actions, and routes file, web and mail
 * addresses to ouvrirUrl, which writes them to the journal instead of opening them. Every 20 ms,
 * surveiller notes each top-level window that has just become visible, plays the head action on
 * the first visible window it names, and presses Escape on a message box left modal. Each journal
 * line is flushed as written, so a reader outside sees it at once.
 */
#include "PiloteEnfant.h"

#include <QAbstractItemView>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextStream>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

PiloteEnfant::PiloteEnfant(const QString& journal, const QString& script)
    : m_journal(journal)
{
    // Opened for appending, so lines already in the file are kept.
    if (!journal.isEmpty())
        m_journal.open(QIODevice::WriteOnly | QIODevice::Append);
    QFile actions(script);
    if (!script.isEmpty() && actions.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream flux(&actions);
        flux.setEncoding(QStringConverter::Utf8);
        while (!flux.atEnd()) {
            // Fields are window, verb, then arguments; a line with fewer than two fields is
            // dropped. For example, "DialogConfigProxy\tsaisir\tlineEditServeur\tproxy" gives
            // window DialogConfigProxy, verb saisir and arguments lineEditServeur and proxy. For
            // an attendre line, the second field is a file path.
            const QStringList champs = flux.readLine().split(QLatin1Char('\t'));
            if (champs.size() >= 2)
                m_actions.enqueue(Action{champs.at(0), champs.at(1), champs.mid(2)});
        }
    }
    // Without a file browser, a folder's address goes to the offscreen
    // platform, which opens nothing and says so.
    const bool navigateur = !qEnvironmentVariableIsSet("QUORVANE_PILOTE_SANS_NAVIGATEUR");
    // QDesktopServices calls the handler by the slot name given, so ouvrirUrl must stay a slot
    // taking a QUrl.
    for (const char* schema : {"file", "http", "https", "mailto"})
        if (navigateur || qstrcmp(schema, "file") != 0)
            QDesktopServices::setUrlHandler(QString::fromLatin1(schema), this, "ouvrirUrl");
    m_minuterie.setInterval(20);
    connect(&m_minuterie, &QTimer::timeout, this, &PiloteEnfant::surveiller);
    m_minuterie.start();
}

// Unset here so that no address opened after this object is gone is routed to it.
PiloteEnfant::~PiloteEnfant()
{
    for (const char* schema : {"file", "http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(schema));
}

void PiloteEnfant::ouvrirUrl(const QUrl& url)
{
    m_journal.write("url\t" + url.toString().toUtf8() + '\n');
    m_journal.flush();
}

// A window matches a script name by its object name, its class name or its title; any of the three
// is enough.
bool PiloteEnfant::correspond(QWidget* fenetre, const QString& nom)
{
    return fenetre->objectName() == nom || QLatin1String(fenetre->metaObject()->className()) == nom
           || fenetre->windowTitle() == nom;
}

// The texts of a window's visible buttons, without "&", in the window's order.
QString PiloteEnfant::boutons(QWidget* fenetre)
{
    QStringList textes;
    // Only buttons of this window itself, not of a child window, that show with it and carry text
    // count; they are joined by "|", as in "Oui|Non".
    for (QAbstractButton* bouton : fenetre->findChildren<QAbstractButton*>())
        if (bouton->isVisibleTo(fenetre) && bouton->window() == fenetre && !bouton->text().isEmpty())
            textes << bouton->text().remove(QLatin1Char('&'));
    return textes.join(QLatin1Char('|'));
}

// Writes the line fenetre TAB class TAB object name TAB title TAB message box text (empty for
// other windows) TAB buttons. Newlines in any field become spaces, so one window stays on one
// line.
void PiloteEnfant::noter(QWidget* fenetre)
{
    QString texte;
    if (auto* boite = qobject_cast<QMessageBox*>(fenetre))
        texte = boite->text();
    const QStringList champs{QStringLiteral("fenetre"), QString::fromLatin1(fenetre->metaObject()->className()),
                             fenetre->objectName(), fenetre->windowTitle(), texte, boutons(fenetre)};
    QString ligne = champs.join(QLatin1Char('\t'));
    ligne.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_journal.write(ligne.toUtf8() + '\n');
    m_journal.flush();
}

// "geometrie TAB object name TAB native window id TAB frame TAB inside TAB
// cut": the rectangles as Qt knows them (x,y,w,h), and the object names of
// the visible widgets of the window that reach outside its inside.
void PiloteEnfant::noterGeometrie(QWidget* fenetre)
{
    const auto texte = [](const QRect& r) {
        return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    QStringList coupes;
    // The rectangle is in the window's own coordinates. For a 400 x 600 window, a child at
    // (10,500) sized 100 x 120 reaches y 620, so it is listed as cut.
    const QRect interieur(QPoint(0, 0), fenetre->size());
    for (QWidget* enfant : fenetre->findChildren<QWidget*>()) {
        if (enfant->window() != fenetre || !enfant->isVisibleTo(fenetre))
            continue;
        // Within a scrolled area, a widget may lie outside: only what the
        // window shows directly counts, the scroll bars included.
        bool defile = false;
        for (QWidget* parent = enfant->parentWidget(); parent && parent != fenetre; parent = parent->parentWidget())
            defile = defile || parent->objectName() == QLatin1String("qt_scrollarea_viewport");
        if (defile)
            continue;
        // Maps the child's origin into window coordinates through all its parents.
        const QRect place(enfant->mapTo(fenetre, QPoint(0, 0)), enfant->size());
        if (!interieur.contains(place))
            coupes << (enfant->objectName().isEmpty() ? QString::fromLatin1(enfant->metaObject()->className())
                                                      : enfant->objectName());
    }
    const QStringList champs{QStringLiteral("geometrie"), fenetre->objectName(), QString::number(fenetre->winId()),
                             texte(fenetre->frameGeometry()), texte(fenetre->geometry()), coupes.join(QLatin1Char('|'))};
    m_journal.write(champs.join(QLatin1Char('\t')).toUtf8() + '\n');
    m_journal.flush();
}

void PiloteEnfant::surveiller()
{
    const QList<QWidget*> fenetres = QApplication::topLevelWidgets();
    for (QWidget* fenetre : fenetres) {
        const bool visible = fenetre->isVisible();
        // m_visibles keeps each window's last visibility, so a window is noted once per
        // appearance; hidden and shown again, it is noted again.
        if (visible && !m_visibles.value(fenetre, false))
            noter(fenetre);
        m_visibles.insert(fenetre, visible);
    }

    // An attendre action holds the whole queue until the file named in its second field exists.
    // Once it does, that action and any following attendre already satisfied are dropped in the
    // same tick.
    while (!m_actions.isEmpty() && m_actions.head().fenetre == QLatin1String("attendre")
           && QFileInfo::exists(m_actions.head().verbe))
        m_actions.dequeue();
    // Only the head action is tried. If no visible window matches it yet, it waits for a later
    // tick, and the actions behind it wait too.
    if (!m_actions.isEmpty() && m_actions.head().fenetre != QLatin1String("attendre")) {
        for (QWidget* fenetre : fenetres) {
            if (fenetre->isVisible() && correspond(fenetre, m_actions.head().fenetre)) {
                const Action action = m_actions.dequeue();
                // Played from the event loop: a window the action opens must
                // find this watch free to record and answer it.
                QPointer<QWidget> garde(fenetre);
                QMetaObject::invokeMethod(
                    this, [this, garde, action]() { if (garde) jouer(garde, action); }, Qt::QueuedConnection);
                // At most one action is played per tick, and the Escape step below is skipped in a
                // tick that plays one.
                return;
            }
        }
    }

    // For a message box no action took, Escape is sent once per box (m_boiteEchappee), from the
    // event loop, because the box's exec runs its own loop. A box still open afterwards is not
    // escaped again while it stays the last one escaped.
    auto* boite = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (boite && boite->isVisible() && boite != m_boiteEchappee) {
        m_boiteEchappee = boite;
        QPointer<QMessageBox> garde(boite);
        QMetaObject::invokeMethod(
            this, [garde]() { if (garde && garde->isVisible()) QTest::keyClick(garde, Qt::Key_Escape); },
            Qt::QueuedConnection);
    }
}

// Unknown verbs, verbs missing their arguments, and names that find nothing do nothing and write
// no journal line.
void PiloteEnfant::jouer(QWidget* fenetre, const Action& action)
{
    if (action.verbe == QLatin1String("fermer")) {
        fenetre->close();
    } else if (action.verbe == QLatin1String("raccourci") && !action.arguments.isEmpty()) {
        // Through the application's shortcut map, as a key pressed in the
        // window: the sequence's keys go to the window's focus widget.
        const QKeySequence sequence(action.arguments.at(0));
        if (sequence.isEmpty())
            return;
        // A key goes to the active window: on a desktop, the window just
        // shown may not be active yet.
        fenetre->activateWindow();
        // Waits up to 5 s; the key is sent whether or not the window became active.
        [[maybe_unused]] const bool active = QTest::qWaitForWindowActive(fenetre, 5000);
        QWidget* cible = fenetre->focusWidget() ? fenetre->focusWidget() : fenetre;
        // Only the first key combination is sent: "Ctrl+K, Ctrl+S" sends Ctrl+K alone.
        const QKeyCombination touche = sequence[0];
        QTest::keyClick(cible, touche.key(), touche.keyboardModifiers());
    } else if (action.verbe == QLatin1String("tout-selectionner") && !action.arguments.isEmpty()) {
        if (auto* vue = fenetre->findChild<QAbstractItemView*>(action.arguments.at(0))) {
            vue->setFocus();
            vue->selectAll();
        }
    } else if (action.verbe == QLatin1String("geometrie")) {
        noterGeometrie(fenetre);
    } else if (action.verbe == QLatin1String("deplacer-hors-ecran") && !action.arguments.isEmpty()) {
        deplacerHorsEcran(fenetre, action.arguments.at(0).toInt());
    } else if (action.verbe == QLatin1String("capture") && !action.arguments.isEmpty()) {
        // The whole screen, frames and all on a desktop, for a person to look at.
        const QString dossier = qEnvironmentVariable("QUORVANE_CAPTURES");
        // Nothing is saved when QUORVANE_CAPTURES is empty or the window has no screen; the file
        // is the folder, then the first argument, then ".png".
        if (!dossier.isEmpty() && fenetre->screen())
            fenetre->screen()->grabWindow(0).save(dossier + QLatin1Char('/') + action.arguments.at(0) + QStringLiteral(".png"));
    } else if (action.verbe == QLatin1String("boutons-standard")) {
        // The standard buttons of a message box, in the program's language.
        QMessageBox boite(QMessageBox::Question, QString(), QString(),
                          QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        // The box is built but never shown, only to read the texts its standard buttons get.
        m_journal.write("boutons-standard\t" + boutons(&boite).toUtf8() + '\n');
        m_journal.flush();
    } else if (action.verbe == QLatin1String("accepter")) {
        if (auto* dialogue = qobject_cast<QDialog*>(fenetre))
            dialogue->accept();
    } else if (action.verbe == QLatin1String("appuyer") && !action.arguments.isEmpty()) {
        // A second argument narrows the button search to the child of that object name; the menu
        // actions further down are still searched in the whole window.
        QWidget* dans = fenetre;
        if (action.arguments.size() >= 2) {
            dans = fenetre->findChild<QWidget*>(action.arguments.at(1));
            if (!dans)
                return;
        }
        // The first button in findChildren order whose object name, or text without "&", equals
        // the first argument is clicked.
        for (QAbstractButton* bouton : dans->findChildren<QAbstractButton*>()) {
            if (bouton->objectName() == action.arguments.at(0)
                || bouton->text().remove(QLatin1Char('&')) == action.arguments.at(0)) {
                bouton->click();
                return;
            }
        }
        // A menu's action, by object name or text.
        for (QAction* commande : fenetre->findChildren<QAction*>()) {
            if (commande->objectName() == action.arguments.at(0)
                || commande->text().remove(QLatin1Char('&')) == action.arguments.at(0)) {
                commande->trigger();
                return;
            }
        }
    } else if (action.verbe == QLatin1String("saisir") && action.arguments.size() >= 2) {
        auto* champ = fenetre->findChild<QLineEdit*>(action.arguments.at(0));
        if (!champ)
            return;
        champ->setFocus();
        champ->clear();
        // Each character is its own key click, so the line edit fires textEdited for each. ASCII
        // letters and digits carry their key code (upper case, as Qt's key codes are); other
        // characters send Key_unknown, with the character as text.
        for (const QChar c : action.arguments.at(1)) {
            const Qt::Key touche = c.unicode() < 0x80 && c.isLetterOrNumber() ? Qt::Key(c.toUpper().unicode())
                                                                              : Qt::Key_unknown;
            QTest::sendKeyEvent(QTest::Click, champ, touche, QString(c), Qt::NoModifier);
        }
    }
}

void PiloteEnfant::deplacerHorsEcran(QWidget* fenetre, int depassement)
{
    const QPointer<QWidget> garde(fenetre);
    auto* attente = new QTimer(this);
    attente->setInterval(20);
    // The window manager frames the window a moment after it is shown: asked
    // before, the move would be lost. Given up after 20 s.
    connect(attente, &QTimer::timeout, this, [this, garde, attente, depassement, tours = 0]() mutable {
        // Polls every 20 ms, and 1000 polls make the 20 s limit. It also stops once the window is
        // destroyed.
        if (!garde || ++tours > 1000) {
            attente->deleteLater();
            return;
        }
        // A frame equal to the geometry means the window manager has not framed the window yet, so
        // the check runs again on the next tick.
        if (garde->frameGeometry() == garde->geometry() || !garde->screen())
            return;
        attente->stop();
        attente->deleteLater();
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        // On a platform other than X11 (offscreen), nothing is moved and no journal line is
        // written.
        if (!x11)
            return;
        xcb_connection_t* connexion = x11->connection();
        const char* nom = "_NET_MOVERESIZE_WINDOW";
        xcb_intern_atom_reply_t* atome = xcb_intern_atom_reply(
            connexion, xcb_intern_atom(connexion, 0, uint16_t(std::strlen(nom)), nom), nullptr);
        if (!atome)
            return;
        // With the screen's bottom at 767, the frame's bottom at 700 and depassement 40, descente
        // is 107. The frame's bottom then lands at 807, 40 rows below the screen.
        const int descente = garde->screen()->geometry().bottom() - garde->frameGeometry().bottom() + depassement;
        xcb_client_message_event_t message;
        std::memset(&message, 0, sizeof message);
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(garde->winId());
        message.type = atome->atom;
        // Static gravity (the inside's corner), x and y given, asked by a pager.
        message.data.data32[0] = 10u | (1u << 8) | (1u << 9) | (2u << 12);
        message.data.data32[1] = uint32_t(garde->geometry().x());
        message.data.data32[2] = uint32_t(garde->geometry().y() + descente);
        std::free(atome);
        const xcb_screen_t* ecran = xcb_setup_roots_iterator(xcb_get_setup(connexion)).data;
        // The request goes to the root window of the connection's first screen, with the
        // substructure masks.
        xcb_send_event(connexion, 0, ecran->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connexion);
        // Written once the request is sent, not once the window manager has acted on it.
        m_journal.write("deplacee\t" + garde->objectName().toUtf8() + '\n');
        m_journal.flush();
    });
    attente->start();
}

namespace
{
void demarrerPilote()
{
    const QString journal = qEnvironmentVariable("QUORVANE_PILOTE_JOURNAL");
    const QString script = qEnvironmentVariable("QUORVANE_PILOTE_SCRIPT");
    if (journal.isEmpty() && script.isEmpty())
        return;
    // The application object is still being built: the pilot starts with its
    // first event.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [journal, script]() {
            // Only a widget application gets a pilot; a plain QCoreApplication runs without one.
            if (qobject_cast<QApplication*>(QCoreApplication::instance()))
                new PiloteEnfant(journal, script);
        },
        Qt::QueuedConnection);
}
} // namespace

// Registered to run as each QCoreApplication is constructed, in any program linked with this file.
Q_COREAPP_STARTUP_FUNCTION(demarrerPilote)
