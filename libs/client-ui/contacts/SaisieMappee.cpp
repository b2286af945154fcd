/*
 * Records which bound fields of a form hold something other than the mapped row's current
 * contents, so that it can put them back after the row changes. The constructor compares each
 * widget's mapped property with the model and keeps only the differing ones. restaurer then writes
 * those values back.
 */
#include "SaisieMappee.h"

#include <QAbstractItemModel>
#include <QDataWidgetMapper>
#include <QMetaProperty>
#include <QWidget>

SaisieMappee::SaisieMappee(const QDataWidgetMapper& mapper, QWidget& formulaire)
{
    const QAbstractItemModel* modele = mapper.model();
    const int ligne = mapper.currentIndex();
    // With no model, or a current row outside the model, nothing is recorded and restaurer changes
    // nothing.
    if (!modele || ligne < 0 || ligne >= modele->rowCount())
        return;
    for (QWidget* widget : formulaire.findChildren<QWidget*>()) {
        const int section = mapper.mappedSection(widget);
        if (section < 0)
            continue;
        QByteArray propriete = mapper.mappedPropertyName(widget);
        // A widget mapped without a property name is read through its user property, the one the
        // mapper itself uses then.
        if (propriete.isEmpty())
            propriete = widget->metaObject()->userProperty().name();
        const QVariant saisie = widget->property(propriete.constData());
        const QVariant contenu = mapper.orientation() == Qt::Horizontal
                                     ? modele->index(ligne, section).data(Qt::EditRole)
                                     : modele->index(section, ligne).data(Qt::EditRole);
        // Fields equal to the row's contents are left out, so the new contents show there.
        if (saisie != contenu)
            m_modifies.append({widget, propriete, saisie});
    }
}

void SaisieMappee::restaurer() const
{
    for (const Champ& champ : m_modifies)
        if (champ.widget)
            champ.widget->setProperty(champ.propriete.constData(), champ.saisie);
}
