/*
 * Keeps one chosen file as a QFileInfo. The line shows only the file's name, while the getters
 * read the path and its parts, and read the size and the modification time from the disk. A choice
 * made in the dialog updates the file, the line and the start folder, then emits validerSelection.
 * setChemin and vider change the file without emitting it.
 */
#include "SelecteurFichier.h"

#include "executerProtege.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

SelecteurFichier::SelecteurFichier(QWidget* parent)
    : QWidget(parent)
    , m_fichier(std::make_unique<QFileInfo>())
{
    ui.setupUi(this);
    connect(ui.pushButtonParcourir, &QPushButton::clicked, this, &SelecteurFichier::on_boutonParcourir_clicked);
}

SelecteurFichier::~SelecteurFichier() = default;

void SelecteurFichier::setChemin(const QString& chemin)
{
    m_fichier->setFile(chemin);
    // The full path stays in m_fichier: "C:/docs/a.pdf" shows "a.pdf".
    ui.lineEditFichier->setText(m_fichier->fileName());
}

void SelecteurFichier::vider()
{
    m_fichier->setFile(QString());
    ui.lineEditFichier->clear();
}

QString SelecteurFichier::getChemin() const
{
    return m_fichier->filePath();
}

QString SelecteurFichier::getRepertoire() const
{
    // Empty when no file is set.
    return getChemin().isEmpty() ? QString() : m_fichier->path();
}

QString SelecteurFichier::getNomSansExtension() const
{
    return m_fichier->completeBaseName();
}

QString SelecteurFichier::getSuffixe() const
{
    return m_fichier->suffix();
}

qint64 SelecteurFichier::getTaille() const
{
    const QFileInfo fichier(getChemin());
    // Read from the disk at each call: 0 when no file is set or the file no longer exists.
    return !getChemin().isEmpty() && fichier.exists() ? fichier.size() : 0;
}

QDateTime SelecteurFichier::getDateModification() const
{
    const QFileInfo fichier(getChemin());
    return !getChemin().isEmpty() && fichier.exists() ? fichier.lastModified() : QDateTime();
}

void SelecteurFichier::setFiltre(const QString& filtre)
{
    m_filtre = filtre;
}

void SelecteurFichier::setRepertoire(const QString& dossier)
{
    m_repertoireDepart = dossier;
}

void SelecteurFichier::on_boutonParcourir_clicked()
{
    executerProtege("SelecteurFichier::on_boutonParcourir_clicked", [&] {
        // The folder of the file set wins over the start folder, and a start folder that is no
        // longer a folder falls back to Documents.
        if (!getChemin().isEmpty() && m_fichier->absoluteDir().exists())
            m_repertoireDepart = m_fichier->absolutePath();
        else if (m_repertoireDepart.isEmpty() || !QFileInfo(m_repertoireDepart).isDir())
            m_repertoireDepart = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);

        const QString choisi =
            QFileDialog::getOpenFileName(this, tr("Sélection du fichier"), m_repertoireDepart, m_filtre);
        // On cancel the file and the line stay unchanged and nothing is emitted.
        if (choisi.isEmpty())
            return;
        setChemin(choisi);
        m_repertoireDepart = m_fichier->absolutePath();
        Q_EMIT validerSelection();
    });
}
