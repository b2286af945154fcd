/*
 * Draws the integer held in each cell as a progress bar. A value of 0 or more is shown as a
 * percentage, and a fixed set of negative codes are statuses with their own fill, text and colour.
 * preparerBarre resets every field it sets before it applies the value, so the same option can be
 * prepared again. paint copies the item's rectangle, state and palette into the option, prepares
 * it, then has the application style draw it over the item's background.
 */
#include "DelegateProgression.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

namespace
{
// Status codes read from the cell's display value; any other negative value draws an empty bar
// with no text.
constexpr int EN_ATTENTE = -100;
constexpr int ECHEC = -99;
constexpr int OK = -98;
constexpr int EN_COURS = -97;
constexpr int REFUSE = -96;
constexpr int ISSUE_INCONNUE = -95;
constexpr int ECARTEE = -94;

void colorer(QPalette& palette, QPalette::ColorRole role, const QColor& couleur)
{
    // Every colour group (active, inactive, disabled) gets the colour, so the bar looks the same
    // whether or not the view has focus or is enabled.
    for (int groupe = 0; groupe < QPalette::NColorGroups; ++groupe)
        palette.setColor(QPalette::ColorGroup(groupe), role, couleur);
}

// A full bar in a light colour: its text in black to stay readable on it.
void pleineEnCouleur(QStyleOptionProgressBar& barre, const QString& texte, const QColor& couleur)
{
    barre.progress = 100;
    barre.text = texte;
    colorer(barre.palette, QPalette::Highlight, couleur);
    colorer(barre.palette, QPalette::HighlightedText, Qt::black);
    colorer(barre.palette, QPalette::Text, Qt::black);
}
} // namespace

DelegateProgression::DelegateProgression(QObject* parent)
    : QItemDelegate(parent)
{
}

void DelegateProgression::preparerBarre(QStyleOptionProgressBar& barre, int valeur)
{
    barre.minimum = 0;
    barre.maximum = 100;
    barre.textVisible = true;
    barre.textAlignment = Qt::AlignCenter;
    // Cleared so that a status without text of its own (busy, unknown code) shows none.
    barre.text.clear();
    colorer(barre.palette, QPalette::Highlight, QColor(0, 0, 250));
    colorer(barre.palette, QPalette::Base, Qt::white);

    if (valeur >= 0) {
        barre.progress = valeur;
        // A value of 42 fills 42 of 100 and shows "42%".
        barre.text = QString::number(valeur) + QStringLiteral("%");
        return;
    }
    switch (valeur) {
    case EN_ATTENTE:
        barre.progress = 0;
        barre.text = tr("En attente");
        break;
    case ECHEC:
        // A tenth of the bar is filled in red, so the failure stays visible.
        barre.progress = 10;
        barre.text = tr("Echec");
        colorer(barre.palette, QPalette::Highlight, QColor(QStringLiteral("#CC0000")));
        break;
    case OK:
        pleineEnCouleur(barre, tr("Ok"), QColor(QStringLiteral("#55FF22")));
        break;
    case EN_COURS:
        // Minimum = maximum: the style's busy indicator.
        barre.minimum = 0;
        barre.maximum = 0;
        barre.progress = 0;
        break;
    case REFUSE:
        // The bar is full in the default blue, with no colour of its own.
        barre.progress = 100;
        barre.text = tr("Refusé");
        break;
    case ISSUE_INCONNUE:
        pleineEnCouleur(barre, tr("Issue inconnue"), QColor(QStringLiteral("#FF9900")));
        break;
    // Known: not sent, and never sent by any program. No warning colour:
    // nothing is left to check.
    case ECARTEE:
        pleineEnCouleur(barre, tr("Non envoyée"), QColor(QStringLiteral("#D0D0D0")));
        break;
    default:
        barre.progress = 0;
        break;
    }
}

void DelegateProgression::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Called by the view's paint: nothing may escape.
    try {
        // toInt gives 0 for a value that is not a number, and that is drawn as 0%.
        const int valeur = index.data(Qt::DisplayRole).toInt();
        QStyleOptionProgressBar barre;
        // A 2 px inset on each side keeps the bars of neighbouring rows from touching.
        barre.rect = option.rect.adjusted(2, 2, -2, -2);
        barre.state = option.state | QStyle::State_Horizontal;
        barre.direction = option.direction;
        barre.fontMetrics = option.fontMetrics;
        barre.palette = option.palette;
        barre.styleObject = option.styleObject;
        preparerBarre(barre, valeur);

        // The item's background is drawn first, so the selection highlight shows around the bar.
        drawBackground(painter, option, index);
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &barre, painter);
    } catch (...) {
    }
}

QSize DelegateProgression::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize taille = QItemDelegate::sizeHint(option, index);
    // Font height plus 12 px, of which the 2 px inset above and below takes 4; a 16 px font gives
    // a row of at least 28 px.
    taille.setHeight(qMax(taille.height(), option.fontMetrics.height() + 12));
    return taille;
}
