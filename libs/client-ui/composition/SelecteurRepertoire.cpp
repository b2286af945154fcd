/*
 * Keeps one folder as a QFileInfo shown in the line. Only a choice made in the dialog emits
 * validerSelection; setChemin changes the folder without it.
 */
#include "SelecteurRepertoire.h"

#include "executerProtege.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

SelecteurRepertoire::SelecteurRepertoire(QWidget* parent)
    : QWidget(parent)
    , m_dossier(std::make_unique<QFileInfo>())
{
    ui.setupUi(this);
    connect(ui.pushButtonParcourir, &QPushButton::clicked, this, &SelecteurRepertoire::on_boutonParcourir_clicked);
}

SelecteurRepertoire::~SelecteurRepertoire() = default;

void SelecteurRepertoire::setChemin(const QString& chemin)
{
    m_dossier->setFile(chemin);
    ui.lineEditFichier->setText(chemin);
}

QString SelecteurRepertoire::getChemin() const
{
    return m_dossier->filePath();
}

void SelecteurRepertoire::on_boutonParcourir_clicked()
{
    executerProtege("SelecteurRepertoire::on_boutonParcourir_clicked", [&] {
        QString depart = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // absoluteDir is the folder's parent, so the dialog opens on the folder set whenever its
        // parent exists, even if the folder itself is gone.
        if (!getChemin().isEmpty() && m_dossier->absoluteDir().exists())
            depart = m_dossier->absoluteFilePath();

        const QString choisi = QFileDialog::getExistingDirectory(this, tr("Sélection du répertoire"), depart,
                                                                 QFileDialog::ShowDirsOnly);
        if (choisi.isEmpty())
            return;
        m_dossier->setFile(choisi);
        // After the dialog the line shows the absolute path, while setChemin shows the path as
        // given.
        ui.lineEditFichier->setText(m_dossier->absoluteFilePath());
        Q_EMIT validerSelection();
    });
}
