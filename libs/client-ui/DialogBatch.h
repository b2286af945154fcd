#pragma once

#include "ui_DialogBatch.h"

#include <QDialog>

class Batch;

// The mass-sending monitor. Only what the main window calls is here so far;
// the progress, start and suspension come with the monitor itself, which
// replaces this class as a whole.
class DialogBatch : public QDialog
{
    Q_OBJECT

public:
    // Keeps the batch (may be null).
    DialogBatch(Batch* batch, QWidget* parent = nullptr);
    ~DialogBatch() override;

    // After every login.
    void initialiser();
    // Deletes the previous batch and keeps the new one.
    void setBatch(Batch* batch);
    void rafraichir();

private:
    Ui::DialogBatchClass ui;
    Batch* m_batch;
};
