/*
 * A placeholder dialog for mass sending that owns the batch it is given and deletes it when
 * replaced or destroyed.
 */
#include "DialogBatch.h"

#include "exchange/Batch.h"

DialogBatch::DialogBatch(Batch* batch, QWidget* parent)
    : QDialog(parent), m_batch(batch)
{
    ui.setupUi(this);
    ui.progressBar->setRange(0, 100);
    connect(ui.pushButtonFermer, &QPushButton::clicked, this, &QDialog::close);
}

DialogBatch::~DialogBatch()
{
    delete m_batch;
}

void DialogBatch::initialiser()
{
}

void DialogBatch::setBatch(Batch* batch)
{
    // Passing the batch already held deletes nothing, so it is not freed while still kept.
    if (batch != m_batch)
        delete m_batch;
    m_batch = batch;
}

void DialogBatch::rafraichir()
{
}
