#pragma once

#include "ui_DialogFichiersContacts.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class DialogImport;

// The contact files (CSV or XLS, local or remote) that feed the address book
// at every login: one entry per sub-group n of "Contacts" in the subscriber's
// settings, each with its own import dialog and saved mapping. While an entry
// exists the address book is not saved: it is rebuilt from the files.
//
// chargerFichiers is the login's entry point (through
// DialogCarnetAdresses::initialiser, which Trel::initialiser calls): it loads
// every entry in the order 1, 2, ... 10; an entry that fails is shown and the
// others still load.
class DialogFichiersContacts : public QDialog
{
    Q_OBJECT

public:
    explicit DialogFichiersContacts(QWidget* parent = nullptr);
    ~DialogFichiersContacts() override;

    void chargerFichiers();
    void chargerFichier(DialogImport* dialogue, const QString& sousGroupe);

    // The entries' import dialogs, in the list's order (owned).
    const QList<DialogImport*>& getEntrees() const { return m_entrees; }
    // The sub-groups of "Contacts" in the subscriber's settings, numbers in
    // numeric order, other names after them.
    static QStringList sousGroupes();

    Ui::DialogFichiersContactsClass getUi() const { return ui; }

public Q_SLOTS:
    void ajouter();
    void supprimer();

private:
    void viderEntrees();
    void listerEntree(DialogImport* dialogue, const QString& fichierConfigure);

    Ui::DialogFichiersContactsClass ui;
    QList<DialogImport*> m_entrees;
};
