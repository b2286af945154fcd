#pragma once

#include "ui_SelecteurRepertoire.h"

#include <QString>
#include <QWidget>

#include <memory>

class QFileInfo;

// One folder, chosen in the platform's folder dialog ("&Parcourir ...") or set
// by the program; the line shows the path and never takes typing. The dialog
// starts at the folder set when its parent exists, else in the user's
// Documents folder.
class SelecteurRepertoire : public QWidget
{
    Q_OBJECT

public:
    explicit SelecteurRepertoire(QWidget* parent = nullptr);
    ~SelecteurRepertoire() override;

    // The line shows the path unchanged.
    void setChemin(const QString& chemin);
    QString getChemin() const;

    Ui::SelecteurRepertoireClass getUi() const { return ui; }

Q_SIGNALS:
    // The user has just chosen a folder in the dialog (not on setChemin).
    void validerSelection();

public Q_SLOTS:
    void on_boutonParcourir_clicked();

private:
    Ui::SelecteurRepertoireClass ui;
    std::unique_ptr<QFileInfo> m_dossier;
};
