import { useSyncExternalStore } from 'react';
import { answerWarning, currentWarning, subscribeWarning } from './warning';

/**
 * The confirmation modal. Mounted once for the page's whole life; its blurred layer covers
 * the page while a request is pending. Only a click on an option answers it.
 */
export function WarningModal() {
  const request = useSyncExternalStore(subscribeWarning, currentWarning, currentWarning);
  return (
    <div className={request ? 'warning-blur active' : 'warning-blur'}>
      {request && (
        <div className="warning-menu">
          <div className="main-warning">{request.main_warning}</div>
          {request.sub_warning ? <div className="sub-warning">{request.sub_warning}</div> : null}
          <div className="warning-options">
            {request.options.map((option, i) => (
              <div
                key={i}
                className="warning-option"
                style={option.color ? { background: option.color } : undefined}
                onClick={() => answerWarning(option.bool)}
              >
                {option.label}
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
export { showWarning } from './warning';
export type { WarningOption, WarningRequest } from './warning';
