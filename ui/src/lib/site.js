// The service's web site, as the user knows it (not the address of its API).
export const WEB_SITE = 'corvane.space';
