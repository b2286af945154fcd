#pragma once

#include "ui_PanelGenerationOptions.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QShowEvent;

// How a PDF is cut into letters (on a phrase or on a reference image, marking
// each letter's first or last page) and whether the preparations are emptied
// before each generation: the tab "Options de publipostage" of the
// preferences dialog. The generation wizard reads them through decoupe().
//
// The saved choices are loaded at the first showing of each opening of the
// preferences, and again when they are cancelled; what the user types stays
// until Ok or Annuler, whatever tabs are shown meanwhile and whether the
// window is minimised and restored.
class PanelGenerationOptions : public QWidget
{
    Q_OBJECT

public:
    explicit PanelGenerationOptions(QWidget* parent = nullptr);

    // The chosen reference image's name (in the window's images folder), or "".
    QString getImage() const;

    // What a generation cuts on.
    struct Decoupe
    {
        bool surPhrase = true;
        QString phrase;
        // The image's name, or "".
        QString image;
        bool premierePage = true;
        bool viderPreparations = false;
    };
    // The options a generation uses: the saved ones. While the preferences
    // that hold the tab are open, what it shows is being typed and counts
    // only once Ok saves it; closed, the tab shows the saved options (loaded
    // at each opening and again on Annuler, saved by Ok) and is read as is.
    Decoupe decoupe() const;

    Ui::PanelGenerationOptionsClass getUi() const { return ui; }

public Q_SLOTS:
    // Asks for a PDF and lists the images drawn on its pages.
    void extraireImages();
    void sauver();
    void charger();

protected:
    void showEvent(QShowEvent* evenement) override;
    bool eventFilter(QObject* objet, QEvent* evenement) override;

private:
    void extraire();
    // The saved options, read as charger shows them.
    static Decoupe decoupeEnregistree();

    Ui::PanelGenerationOptionsClass ui;
    // The window that holds the panel, watched for its closing: the next
    // showing of the panel is then a new opening.
    QPointer<QWidget> m_fenetre;
    bool m_chargerAuProchainAffichage = true;
};
