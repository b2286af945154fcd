#pragma once

#include "ui_SelecteurFichier.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>

class QFileInfo;

// One existing file, chosen in the platform's file dialog ("&Parcourir ...")
// or set by the program. The line shows the file name only and never takes
// typing. The dialog starts in the folder of the file set, else in the start
// folder, else in the user's Documents folder, and the start folder follows
// the last choice. What is asked of the file is read from the disk each time:
// a file that vanished reports size 0 and an invalid modification time.
class SelecteurFichier : public QWidget
{
    Q_OBJECT

public:
    explicit SelecteurFichier(QWidget* parent = nullptr);
    ~SelecteurFichier() override;

    void setChemin(const QString& chemin);
    void vider();
    QString getChemin() const;
    // The folder part of the path, as written (not made absolute).
    QString getRepertoire() const;
    // "rapport.final.pdf" gives "rapport.final".
    QString getNomSansExtension() const;
    // "rapport.final.pdf" gives "pdf"; empty without a dot.
    QString getSuffixe() const;
    qint64 getTaille() const;
    QDateTime getDateModification() const;
    // Name filter of the next dialogs, in Qt's syntax ("*.pdf"); null: none.
    void setFiltre(const QString& filtre);
    // Start folder of the next dialog, unless a file is set in an existing folder.
    void setRepertoire(const QString& dossier);

    Ui::SelecteurFichierClass getUi() const { return ui; }

Q_SIGNALS:
    // The user has just chosen a file in the dialog (not on setChemin).
    void validerSelection();

public Q_SLOTS:
    void on_boutonParcourir_clicked();

private:
    Ui::SelecteurFichierClass ui;
    std::unique_ptr<QFileInfo> m_fichier;
    QString m_repertoireDepart;
    QString m_filtre;
};
