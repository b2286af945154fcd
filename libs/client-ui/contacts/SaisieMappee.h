#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QVariant>

class QDataWidgetMapper;
class QWidget;

// What the user typed into a form that a QDataWidgetMapper binds to a row of
// the book, kept across a change of that row made elsewhere (another
// program's correction merged in): the mapper writes the row's new contents
// into every field; the fields the user had changed from the row's contents
// then get back what the user typed, the others show the new contents. Taken
// before the change (the fields of `formulaire` and its children that the
// mapper binds), put back after it. Interface thread only.
class SaisieMappee
{
public:
    SaisieMappee(const QDataWidgetMapper& mapper, QWidget& formulaire);
    void restaurer() const;

private:
    struct Champ
    {
        QPointer<QWidget> widget;
        QByteArray propriete;
        QVariant saisie;
    };
    QList<Champ> m_modifies;
};
