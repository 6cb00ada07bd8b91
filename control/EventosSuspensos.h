// A data set's line events held off while code writes its lines.
#pragma once

#include <functional>
#include <vector>

#include "core/DataSet.h"

// The events of the client lines that lines written by code (a copied split, changes replayed)
// must not run line by line: the default value, the completeness refusal, the client check, the
// running total, the save after a deletion. Put back whatever happens; the controls follow once.
class TEventosSuspensos {
  public:
    explicit TEventosSuspensos(TDataSet& ds) : ds_(ds) {
        for (auto* e : Eventos()) {
            guardados_.push_back(std::move(*e));
            *e = nullptr;
        }
        ds_.DisableControls();
    }
    ~TEventosSuspensos() {
        size_t i = 0;
        for (auto* e : Eventos()) *e = std::move(guardados_[i++]);
        ds_.EnableControls();
    }
    TEventosSuspensos(const TEventosSuspensos&) = delete;
    TEventosSuspensos& operator=(const TEventosSuspensos&) = delete;

  private:
    std::vector<std::function<void(TDataSet&)>*> Eventos() {
        return {&ds_.OnNewRecord, &ds_.AfterInsert,  &ds_.BeforePost,
                &ds_.AfterPost,   &ds_.BeforeDelete, &ds_.AfterDelete};
    }
    TDataSet& ds_;
    std::vector<std::function<void(TDataSet&)>> guardados_;
};
