/*
 * Fills the closing box from a BilanReleve. The written text is always shown; the heading and the
 * list of letters not written appear only when there are lines.
 */
#include "DialogFinReleve.h"

#include "BilanReleve.h"

#include <QPushButton>

DialogFinReleve::DialogFinReleve(const BilanReleve& bilan, QWidget* parent)
    : QDialog(parent)
{
    ui.setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui.labelEnregistres->setText(bilan.texteEnregistres());
    const QStringList lignes = bilan.lignesNonEnregistres();
    ui.labelNonEnregistres->setText(bilan.texteNonEnregistres());
    ui.labelNonEnregistres->setVisible(!lignes.isEmpty());
    ui.listWidgetNonEnregistres->addItems(lignes);
    ui.listWidgetNonEnregistres->setVisible(!lignes.isEmpty());
    // Without the list, the box is the height of its text.
    if (lignes.isEmpty()) {
        // heightForWidth gives -1 when the layout has no such height, so sizeHint is used instead.
        const int hauteur = heightForWidth(width());
        resize(width(), hauteur > 0 ? hauteur : sizeHint().height());
    }
    connect(ui.pushButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    ui.pushButtonOk->setFocus();
}
