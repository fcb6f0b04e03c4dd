// The regression models and the data split.
#pragma once

#include "BPANNRegModel.h"
#include "LinearRegressionModel.h"
#include "ModelBase.h"
#include "RandomSplit.h"
#include "RegStats.h"
#include "SVMRegressionModel.h"
#include "SteppedRegressionModel.h"
